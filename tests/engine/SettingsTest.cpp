#include "InstrumentFixture.h"
#include "format/QInstrumentWriter.h"
#include "format/QSettings.h"
#include "instrument/QInstrument.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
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
    // Byte i holds i * 7 + 3 modulo 256: 3, 10, 17, up to 255 at i = 36 and then 6. The pattern
    // repeats only after 256 bytes, so shifted bytes show. It overwrites enum fields too, so the
    // result is fit for copying and comparing, not for use as settings.
    for (size_t i = 0; i < sizeof record; ++i)
        bytes[i] = static_cast<unsigned char>(i * 7 + 3);
    return record;
}
}  // namespace

TEST(SettingsRecords, FreshInstrumentSettingsCarryTheDefaults)
{
    const QInstrumentSettings s;
    // Each of the four requested values starts equal to its counterpart without the prefix.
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
    // Every byte patterned, but for the fields a load acts on, which hold values it leaves as
    // they are: voice-pool pairs that agree, floats within their ranges, a zone over the whole
    // of its sound and a group saved active.
    auto instrument = patterned<QInstrumentSettings>();
    const QInstrumentSettings small = instrumentfixture::wholeSoundSettings();
    std::memcpy(&instrument, &small, offsetof(QInstrumentSettings, interpolation));
    instrument.glideTime = 12.5f;
    instrument.gain = -3.0f;
    instrument.pan = 0.25f;
    instrument.lfoRate = 4.0f;
    instrument.lfoDepth = 0.5f;
    instrument.reverb = 0.125f;
    instrument.filterCutoff = 0.75f;

    auto group = patterned<QGroupSettings>();
    group.active = 1;

    constexpr uint64_t frames = 100;
    auto zone = patterned<QZoneSettings>();
    zone.start = 0;
    zone.end = frames - 1;
    zone.loopStart = 0;
    zone.loopEnd = frames - 1;

    wavfixture::TempFolder folder;
    const std::string wav = folder.write("a.wav", instrumentfixture::ramp(frames, 5));
    QInstrumentDescription description;
    description.settings = instrument;
    description.groups.push_back({"G", group, {{"a.wav", wav, zone}}});
    std::string error;
    const std::string first = folder.file("first.qse").string();
    ASSERT_TRUE(writeInstrument(description, first, false, error)) << error;

    // The writer puts each record in the file as it lies in memory.
    const auto written = instrumentfixture::readBytes(first);
    const auto holds = [&](const auto& record)
    {
        const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
        return std::search(written.begin(), written.end(), bytes, bytes + sizeof record) != written.end();
    };
    EXPECT_TRUE(holds(instrument));
    EXPECT_TRUE(holds(group));
    EXPECT_TRUE(holds(zone));

    // The reader takes them back whole, and a save of what was loaded writes the same file.
    QInstrument loaded;
    ASSERT_TRUE(loaded.loadFile(first));
    const QInstrumentDescription again = describe(loaded);
    EXPECT_EQ(std::memcmp(&again.settings, &instrument, sizeof instrument), 0);
    ASSERT_EQ(again.groups.size(), 1u);
    EXPECT_EQ(std::memcmp(&again.groups[0].settings, &group, sizeof group), 0);
    ASSERT_EQ(again.groups[0].zones.size(), 1u);
    EXPECT_EQ(std::memcmp(&again.groups[0].zones[0].settings, &zone, sizeof zone), 0);

    QInstrumentDescription resaved = again;
    resaved.groups[0].zones[0].sampleName = "a.wav";
    const std::string second = folder.file("second.qse").string();
    ASSERT_TRUE(writeInstrument(resaved, second, false, error)) << error;
    EXPECT_EQ(instrumentfixture::readBytes(second), written);
}
