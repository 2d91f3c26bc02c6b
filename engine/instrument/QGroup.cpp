#include "instrument/QGroup.h"

#include <algorithm>
#include <utility>

namespace
{
constexpr int cellsPerSide = 128;

int cellIndex(int key, int velocity)
{
    return key * cellsPerSide + velocity;
}

// The part of a zone's range that lies inside 0..127; empty (first > last) when inverted.
struct Span
{
    int first;
    int last;
};

Span clampedRange(int32_t low, int32_t high)
{
    return {std::max(low, 0), std::min(high, cellsPerSide - 1)};
}
}  // namespace

QGroup::QGroup(std::string groupName) : name(std::move(groupName)), cellStart(cellsPerSide * cellsPerSide + 1, 0)
{
}

QZone* QGroup::addZone(std::unique_ptr<QZone> zone, float sampleRate)
{
    if (!zone)
        return nullptr;
    zone->group = this;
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

std::span<QZone* const> QGroup::zonesAt(int key, int velocity) const
{
    if (key < 0 || key >= cellsPerSide || velocity < 0 || velocity >= cellsPerSide)
        return {};
    const int cell = cellIndex(key, velocity);
    return std::span<QZone* const>(cellZones).subspan(cellStart[cell], cellStart[cell + 1] - cellStart[cell]);
}

void QGroup::rebuildTable()
{
    // Count each cell's zones, turn the counts into start offsets, then place the zones in zone
    // order. The cost follows the area the zones cover, not 16384 cells per zone.
    std::vector<uint32_t> counts(cellsPerSide * cellsPerSide, 0);
    for (const auto& zone : zones)
    {
        const Span keys = clampedRange(zone->settings.keyLow, zone->settings.keyHigh);
        const Span velocities = clampedRange(zone->settings.velocityLow, zone->settings.velocityHigh);
        for (int key = keys.first; key <= keys.last; ++key)
            for (int velocity = velocities.first; velocity <= velocities.last; ++velocity)
                ++counts[cellIndex(key, velocity)];
    }
    cellStart[0] = 0;
    for (size_t cell = 0; cell < counts.size(); ++cell)
        cellStart[cell + 1] = cellStart[cell] + counts[cell];

    cellZones.assign(cellStart.back(), nullptr);
    std::vector<uint32_t> next(cellStart.begin(), cellStart.end() - 1);
    for (const auto& zone : zones)
    {
        const Span keys = clampedRange(zone->settings.keyLow, zone->settings.keyHigh);
        const Span velocities = clampedRange(zone->settings.velocityLow, zone->settings.velocityHigh);
        for (int key = keys.first; key <= keys.last; ++key)
            for (int velocity = velocities.first; velocity <= velocities.last; ++velocity)
                cellZones[next[cellIndex(key, velocity)]++] = zone.get();
    }
}
