#pragma once

#include "format/QSettings.h"
#include "instrument/QZone.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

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
    std::span<QZone* const> zonesAt(int key, int velocity) const;

    // Any thread.
    int zoneCount() const { return static_cast<int>(zones.size()); }
    QZone* zoneAt(int index) const;

    QGroupSettings settings;
    std::string name;

    // Zone selection state, audio thread only.
    int32_t roundRobinPosition = 0;  // index of the zone last chosen
    int32_t stackCursor = 0;

private:
    void rebuildTable();

    // In the order added (file order). Only addZone changes the list, so the table never goes
    // stale.
    std::vector<std::unique_ptr<QZone>> zones;

    // The 128 x 128 lists packed into one array: the list of cell c is
    // cellZones[cellStart[c] .. cellStart[c + 1]). One allocation per rebuild instead of 16384.
    std::vector<uint32_t> cellStart;
    std::vector<QZone*> cellZones;
};
