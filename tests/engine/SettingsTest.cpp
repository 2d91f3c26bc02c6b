#include "format/QSettings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace
{
template <typename Record>
bool reservedIsZero(const Record& record)
{
    return std::all_of(std::begin(record.reserved), std::end(record.reserved), [](uint8_t b) { return b == 0; });
}

// Fills a record with a byte pattern, as a file written by another version would.
template <typename Record>
Record patterned()
{
    Record record;
    auto* bytes = reinterpret_cast<unsigned char*>(&record);
    for (size_t i = 0; i < sizeof record; ++i)
        bytes[i] = static_cast<unsigned char>(i * 7 + 3);
    return record;
}
}  // namespace

TEST(SettingsRecords, FreshInstrumentSettingsCarryTheDefaults)
{
    const QInstrumentSettings s;
    EXPECT_EQ(s.streamBufferFrames, 44100);
    EXPECT_EQ(s.requestedStreamBufferFrames, 44100);
    EXPECT_EQ(s.sixteenBitStorage, 1);
    EXPECT_EQ(s.requestedSixteenBitStorage, 1);
    EXPECT_EQ(s.diskStreaming, 1);
    EXPECT_EQ(s.requestedDiskStreaming, 1);
    EXPECT_EQ(s.voiceCount, 32);
    EXPECT_EQ(s.requestedVoiceCount, 32);
    EXPECT_EQ(s.interpolation, InterpolationQuality::High);
    EXPECT_EQ(s.velocityCurve, VelocityCurve::Normal);
    EXPECT_EQ(s.playMode, PlayMode::Poly);
    EXPECT_EQ(s.lfoWave, LfoWave::Triangle);
    EXPECT_EQ(s.lfoTarget, LfoTarget::Pitch);
    EXPECT_EQ(s.lfoDepthSource, LfoDepthSource::ModWheel);
    EXPECT_FLOAT_EQ(s.lfoRate, 3.0f);
    EXPECT_EQ(s.velocityFloor, -48);
    EXPECT_EQ(s.filterType, FilterType::None);
    EXPECT_EQ(s.clip, 1);
    EXPECT_EQ(s.colour, 0);
    EXPECT_TRUE(reservedIsZero(s));
}

TEST(SettingsRecords, FreshGroupSettingsCarryTheDefaults)
{
    const QGroupSettings g;
    EXPECT_EQ(g.trigger, GroupTrigger::Always);
    EXPECT_EQ(g.triggerController, 1);
    EXPECT_EQ(g.mode, GroupMode::Stack);
    EXPECT_FLOAT_EQ(g.attackScale, 1.0f);
    EXPECT_FLOAT_EQ(g.decayScale, 1.0f);
    EXPECT_FLOAT_EQ(g.sustainScale, 1.0f);
    EXPECT_FLOAT_EQ(g.releaseScale, 1.0f);
    EXPECT_EQ(g.keyLow, 0);
    EXPECT_EQ(g.keyHigh, 127);
    EXPECT_EQ(g.velocityLow, 0);
    EXPECT_EQ(g.velocityHigh, 127);
    EXPECT_EQ(g.active, 0);
    EXPECT_TRUE(reservedIsZero(g));
}

TEST(SettingsRecords, FreshZoneSettingsCarryTheDefaults)
{
    const QZoneSettings z;
    EXPECT_EQ(z.loopMode, LoopMode::None);
    EXPECT_EQ(z.end, 0u);
    EXPECT_FLOAT_EQ(z.release, 100.0f);
    EXPECT_FLOAT_EQ(z.attack, 0.0f);
    EXPECT_TRUE(reservedIsZero(z));
}

// Records are copied whole, so bytes this version ignores survive a load and a save.
TEST(SettingsRecords, CopiesKeepEveryByte)
{
    const auto instrument = patterned<QInstrumentSettings>();
    const auto group = patterned<QGroupSettings>();
    const auto zone = patterned<QZoneSettings>();

    QInstrumentSettings instrumentCopy;
    instrumentCopy = instrument;
    QGroupSettings groupCopy = group;
    QZoneSettings zoneCopy;
    zoneCopy = zone;

    EXPECT_EQ(std::memcmp(&instrumentCopy, &instrument, sizeof instrument), 0);
    EXPECT_EQ(std::memcmp(&groupCopy, &group, sizeof group), 0);
    EXPECT_EQ(std::memcmp(&zoneCopy, &zone, sizeof zone), 0);
}
