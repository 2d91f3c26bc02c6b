/*
 * Checks how a group files its zones by key and velocity, and which gains and coefficients a zone
 * derives from its own settings and its group's. Zones are built with chosen ranges and handed
 * over to a QGroup through addZone or addZones. The tests then look them up with zonesAt or read
 * the derived fields. Group settings are filled in before a zone is added, because adding it works
 * out those fields.
 */
#include "AllocationCounter.h"
#include "dsp/QTables.h"
#include "instrument/QGroup.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
std::unique_ptr<QZone> zoneCovering(int keyLow, int keyHigh, int velocityLow, int velocityHigh)
{
    // Nothing here plays a sound, so both constructor arguments can be null; the ranges are stored
    // as given, even reversed or outside 0..127.
    auto zone = std::make_unique<QZone>(nullptr, nullptr);
    zone->settings.keyLow = keyLow;
    zone->settings.keyHigh = keyHigh;
    zone->settings.velocityLow = velocityLow;
    zone->settings.velocityHigh = velocityHigh;
    return zone;
}
}  // namespace

TEST(Group, TableListsEveryCoveringZoneInZoneOrder)
{
    // The same table whether the zones come one at a time or together (as the loader adds a
    // group's zones), where a null entry is skipped.
    for (const bool together : {false, true})
    {
        SCOPED_TRACE(together ? "added together" : "added one at a time");
        std::vector<std::unique_ptr<QZone>> made;
        made.push_back(zoneCovering(0, 63, 0, 127));
        made.push_back(zoneCovering(60, 72, 0, 63));
        made.push_back(nullptr);
        made.push_back(zoneCovering(-10, 200, 0, 127));  // clipped to 0..127
        made.push_back(zoneCovering(80, 70, 0, 127));    // inverted: covers nothing
        // Raw pointers are taken before the vector's owners move into the group. The null entry
        // holds index 2 here, so the wide zone is made[3], but it becomes zone 2 in the group.
        QZone* const low = made[0].get();
        QZone* const soft = made[1].get();
        QZone* const wide = made[3].get();
        QGroup group("Keys");
        if (together)
            group.addZones(std::move(made), 44100.0f);
        else
            for (auto& zone : made)
                if (zone)
                    group.addZone(std::move(zone), 44100.0f);

        struct Case
        {
            int key;
            int velocity;
            std::vector<QZone*> expected;
        };
        // Both ends of a range are inclusive: 72/63 still finds the soft zone, while 61/64 is one
        // velocity too high for it. Key 75 lies between the reversed bounds 80 and 70, yet only
        // the wide zone answers. Keys or velocities outside 0..127 give an empty result.
        const std::vector<Case> cases = {
            {0, 0, {low, wide}},   {61, 10, {low, soft, wide}},
            {61, 64, {low, wide}}, {72, 63, {soft, wide}},
            {127, 127, {wide}},    {75, 5, {wide}},
            {-1, 0, {}},           {128, 0, {}},
            {0, 128, {}},
        };
        for (const Case& c : cases)
        {
            const auto found = group.zonesAt(c.key, c.velocity);
            EXPECT_EQ(std::vector<QZone*>(found.begin(), found.end()), c.expected) << c.key << "/" << c.velocity;
        }
        // Five entries went in: the null one is not counted, but the reversed zone is, although no
        // lookup finds it.
        EXPECT_EQ(group.zoneCount(), 4);
        EXPECT_EQ(group.zoneAt(0), low);
        EXPECT_EQ(group.zoneAt(3)->group, &group);
        EXPECT_EQ(group.zoneAt(4), nullptr);
    }
}

TEST(Group, TwentyThousandZonesOverEveryKeyCostTheKeysTheyCover)
{
    // A table of keys x velocities would take 20,000 x 16,384 entries (2.6 GB); a list per key
    // takes 20,000 x 128.
    constexpr int count = 20000;
    std::vector<std::unique_ptr<QZone>> made;
    for (int z = 0; z < count; ++z)
        made.push_back(zoneCovering(0, 127, z == 0 ? 64 : 0, 127));
    QZone* const first = made.front().get();
    QZone* const last = made.back().get();
    QGroup group("Many");
    AllocationCounter counter;
    group.addZones(std::move(made), 44100.0f);
    // 20,000 x 128 is 2,560,000 entries, about 20 MB with 8-byte pointers, which fits under this
    // 64 MiB limit.
    EXPECT_LT(counter.largest(), size_t{64} << 20);

    EXPECT_EQ(group.zonesAt(60, 64).size(), static_cast<size_t>(count));
    EXPECT_EQ(group.zonesAt(60, 63).size(), static_cast<size_t>(count - 1)) << "the first zone starts at 64";
    EXPECT_EQ(group.zonesAt(127, 127)[0], first);
    // Indexes count matching zones only. At velocity 0 the first zone drops out, leaving 19,999,
    // so the last zone is at 19,998 and index 19,999 gives null.
    EXPECT_EQ(group.zonesAt(0, 0)[static_cast<size_t>(count - 2)], last);
    EXPECT_EQ(group.zonesAt(0, 0)[static_cast<size_t>(count - 1)], nullptr);
    // A stack walks the key's list once, zone after zone.
    const QZonesAt zones = group.zonesAt(5, 100);
    size_t cursor = 0;
    int walked = 0;
    // The loop ends only because next moves the cursor on; velocity 100 matches all the zones, the
    // first included.
    while (zones.next(cursor) != nullptr)
        ++walked;
    EXPECT_EQ(walked, count);
}

TEST(Group, AddedZoneKnowsItsGroupAndStartsSelectionAtZero)
{
    QGroup group("Keys");
    QZone* zone = group.addZone(zoneCovering(0, 127, 0, 127), 44100.0f);
    EXPECT_EQ(zone->group, &group);
    EXPECT_EQ(group.roundRobinPosition, 0);
    EXPECT_EQ(group.stackCursor, 0);
}

// One-pole coefficient for a time constant, the reference for the derived values below.
static float coefficient(double ms, double rate)
{
    // For example, 1 ms at 44100 Hz is 44.1 samples, giving about 0.0224.
    return static_cast<float>(1.0 - std::exp(-1.0 / (ms * rate / 1000.0)));
}

TEST(Group, DerivedValuesFollowZoneAndGroupSettings)
{
    QGroup group("Keys");
    group.settings.releaseScale = 2.0f;
    group.settings.pan = 0.75f;
    auto made = zoneCovering(0, 127, 0, 127);
    made->settings.release = 100.0f;
    made->settings.sustain = -6.0f;  // no decay time: a 1 ms decay toward -6 dB
    made->settings.pan = 0.5f;       // 0.5 + 0.75 clamps to full right
    made->settings.volume = -6.0f;
    QZone* zone = group.addZone(std::move(made), 44100.0f);

    EXPECT_EQ(zone->attackCoefficient, 1.0f);
    EXPECT_FLOAT_EQ(zone->decayCoefficient, coefficient(1.0, 44100.0));
    // The zone's 100 ms times the group's scale of 2 makes 200 ms.
    EXPECT_FLOAT_EQ(zone->releaseCoefficient, coefficient(200.0, 44100.0));
    EXPECT_FLOAT_EQ(zone->sustainGain, std::pow(10.0f, -6.0f / 20.0f));
    EXPECT_FLOAT_EQ(zone->zoneGain, std::pow(10.0f, -6.0f / 20.0f));
    EXPECT_EQ(zone->panLeftGain, 0.0f);
    EXPECT_EQ(zone->panRightGain, 1.0f);
}

TEST(Group, QuietGroupSilencesItsZonesAndOneShotsMayEndAbruptly)
{
    QGroup group("Keys");
    group.settings.volume = -30.0f;
    auto made = zoneCovering(0, 127, 0, 127);
    made->settings.release = 0.0f;
    made->settings.loopMode = LoopMode::OneShot;
    QZone* zone = group.addZone(std::move(made), 44100.0f);
    // Exactly zero, where plain decibel conversion of -30 would leave about 0.032.
    EXPECT_EQ(zone->zoneGain, 0.0f);
    EXPECT_EQ(zone->releaseCoefficient, 0.0f);

    zone->settings.loopMode = LoopMode::None;  // a zero release would click: 1 ms instead
    zone->updateDerived(44100.0f);
    EXPECT_FLOAT_EQ(zone->releaseCoefficient, coefficient(1.0, 44100.0));
}
