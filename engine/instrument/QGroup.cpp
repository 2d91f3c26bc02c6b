/*
 * Keeps a group's zones and a table that finds those under a note. Adding zones links them to the
 * group, then rebuilds the table: one packed array of entries, cut into a list per key by start
 * offsets. A lookup slices out the key's list and wraps it in a view that tests velocity as it is
 * walked. A view points into the table, so it must not outlive the next rebuild.
 */
#include "instrument/QGroup.h"

#include <algorithm>
#include <utility>

namespace
{
constexpr int keys = 128;

// The part of a zone's range that lies inside 0..127; empty (first > last) when inverted.
struct Span
{
    int first;
    int last;
};

// 100..200 becomes 100..127, while 130..140 becomes 130..127, which callers must treat as empty.
Span clampedRange(int32_t low, int32_t high)
{
    return {std::max(low, 0), std::min(high, keys - 1)};
}
}  // namespace

size_t QZonesAt::size() const
{
    size_t count = 0;
    for (const Entry& entry : entries)
        count += holds(entry) ? 1 : 0;
    return count;
}

QZone* QZonesAt::operator[](size_t index) const
{
    // The index drops only on entries that hold the velocity, since && skips the decrement for the
    // others.
    for (const Entry& entry : entries)
        if (holds(entry) && index-- == 0)
            return entry.zone;
    return nullptr;
}

QZone* QZonesAt::next(size_t& from) const
{
    while (from < entries.size())
    {
        const Entry& entry = entries[from++];
        if (holds(entry))
            return entry.zone;
    }
    return nullptr;
}

// All-zero offsets give each key an empty list, so lookups work before the first zone is added.
QGroup::QGroup(std::string groupName) : name(std::move(groupName)), keyStart(keys + 1, 0)
{
}

QZone* QGroup::addZone(std::unique_ptr<QZone> zone, float sampleRate)
{
    if (!zone)
        return nullptr;
    zone->group = this;
    // The zone keeps pointers into this group, so the group must stay at one address while it has
    // zones.
    zone->groupSettings = &settings;
    zone->updateDerived(sampleRate);
    zones.push_back(std::move(zone));
    rebuildTable();
    return zones.back().get();
}

void QGroup::addZones(std::vector<std::unique_ptr<QZone>> newZones, float sampleRate)
{
    for (auto& zone : newZones)
    {
        if (!zone)
            continue;
        zone->group = this;
        zone->groupSettings = &settings;
        zone->updateDerived(sampleRate);
        zones.push_back(std::move(zone));
    }
    rebuildTable();
}

QZone* QGroup::zoneAt(int index) const
{
    if (index < 0 || index >= zoneCount())
        return nullptr;
    return zones[static_cast<size_t>(index)].get();
}

QZonesAt QGroup::zonesAt(int key, int velocity) const
{
    if (key < 0 || key >= keys || velocity < 0 || velocity >= keys)
        return {};
    const auto k = static_cast<size_t>(key);
    return QZonesAt(std::span<const QZonesAt::Entry>(keyEntries).subspan(keyStart[k], keyStart[k + 1] - keyStart[k]),
                    velocity);
}

void QGroup::rebuildTable()
{
    // Count each key's zones, turn the counts into start offsets, then place the zones in zone
    // order. The cost follows the keys the zones cover.
    std::vector<uint32_t> counts(keys, 0);
    for (const auto& zone : zones)
    {
        const Span k = clampedRange(zone->settings.keyLow, zone->settings.keyHigh);
        const Span v = clampedRange(zone->settings.velocityLow, zone->settings.velocityHigh);
        if (v.first <= v.last)
            for (int key = k.first; key <= k.last; ++key)
                ++counts[static_cast<size_t>(key)];
    }
    keyStart[0] = 0;
    // Counts 2, 0, 1 give starts 0, 2, 2, 3.
    for (size_t key = 0; key < counts.size(); ++key)
        keyStart[key + 1] = keyStart[key] + counts[key];

    keyEntries.assign(keyStart.back(), QZonesAt::Entry{nullptr, 0, 0});
    // Write positions advance in a copy, leaving the start offsets intact for lookups.
    std::vector<uint32_t> next(keyStart.begin(), keyStart.end() - 1);
    for (const auto& zone : zones)
    {
        const Span k = clampedRange(zone->settings.keyLow, zone->settings.keyHigh);
        const Span v = clampedRange(zone->settings.velocityLow, zone->settings.velocityHigh);
        // Must skip the same zones as the counting pass, or entries would spill into the next
        // key's list. Past this check both bounds lie in 0..127 and fit a byte.
        if (v.first > v.last)
            continue;
        for (int key = k.first; key <= k.last; ++key)
            keyEntries[next[static_cast<size_t>(key)]++] =
                QZonesAt::Entry{zone.get(), static_cast<uint8_t>(v.first), static_cast<uint8_t>(v.last)};
    }
}
