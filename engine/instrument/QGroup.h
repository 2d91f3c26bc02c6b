#pragma once

#include "format/QSettings.h"
#include "instrument/QZone.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

// The zones whose ranges hold one key and one velocity, in zone order: a view over the key's list
// of zones that passes over those of other velocities. Counting, indexing and walking go through
// the key's list, so they cost what the key holds; nothing is allocated.
class QZonesAt
{
public:
    struct Entry
    {
        QZone* zone;
        uint8_t velocityLow;
        uint8_t velocityHigh;
    };

    QZonesAt() = default;
    QZonesAt(std::span<const Entry> keyEntries, int atVelocity) : entries(keyEntries), velocity(atVelocity) {}

    size_t size() const;
    bool empty() const { return size() == 0; }
    // The zone at index, null past the last.
    QZone* operator[](size_t index) const;
    // The first zone at or after entry from of the key's list, with from moved past it; null at
    // the end. Walking the list this way costs it once whatever the number of zones taken.
    QZone* next(size_t& from) const;

    class iterator
    {
    public:
        using value_type = QZone*;
        using difference_type = std::ptrdiff_t;
        iterator() = default;
        iterator(const QZonesAt* owner, size_t at) : view(owner), position(at) { skip(); }
        QZone* operator*() const { return view->entries[position].zone; }
        iterator& operator++()
        {
            ++position;
            skip();
            return *this;
        }
        iterator operator++(int)
        {
            iterator was = *this;
            ++*this;
            return was;
        }
        bool operator==(const iterator& other) const { return position == other.position; }

    private:
        void skip()
        {
            while (position < view->entries.size() && !view->holds(view->entries[position]))
                ++position;
        }
        const QZonesAt* view = nullptr;
        size_t position = 0;
    };
    iterator begin() const { return iterator(this, 0); }
    iterator end() const { return iterator(this, entries.size()); }

private:
    bool holds(const Entry& entry) const { return velocity >= entry.velocityLow && velocity <= entry.velocityHigh; }

    std::span<const Entry> entries;
    int velocity = 0;
};

// A named set of zones with its own settings. Owned by the instrument; owns its zones. The key
// and velocity table lets the audio thread find the zones under a note without searching.
class QGroup
{
public:
    explicit QGroup(std::string groupName);

    // Loader thread, instrument suspended. Appends the zone, gives it its derived values and
    // rebuilds the key and velocity table.
    QZone* addZone(std::unique_ptr<QZone> zone, float sampleRate);
    // Loader thread, instrument suspended. The same for many zones at once, with one rebuild of
    // the table: a file's zones cost what their ranges cover, not that again for every zone
    // before them. Null entries are skipped.
    void addZones(std::vector<std::unique_ptr<QZone>> newZones, float sampleRate);

    // Any thread. Zones whose key and velocity ranges hold (key, velocity), in zone order;
    // empty outside 0..127.
    QZonesAt zonesAt(int key, int velocity) const;

    // Any thread.
    int zoneCount() const { return static_cast<int>(zones.size()); }
    QZone* zoneAt(int index) const;

    QGroupSettings settings;
    std::string name;

    // Zone selection state, audio thread only.
    int32_t roundRobinPosition = 0;  // index of the zone last chosen
    int32_t stackCursor = 0;         // the place in the key's list where a stack goes on

private:
    void rebuildTable();

    // In the order added (file order). Only addZone changes the list, so the table never goes
    // stale.
    std::vector<std::unique_ptr<QZone>> zones;

    // A list per key, of the zones covering it with their velocity ranges, packed into one array:
    // the list of key k is keyEntries[keyStart[k] .. keyStart[k + 1]). Its size follows the keys
    // the zones cover, not keys x velocities: 20,000 zones over every key take 2.5 million entries.
    std::vector<uint32_t> keyStart;
    std::vector<QZonesAt::Entry> keyEntries;
};
