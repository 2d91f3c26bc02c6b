#include "PlaybackFixture.h"
#include "instrument/QInstrument.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
// A stranger's file or saved state may request any voice-pool size; what is put in force stays
// within bounds, so building the pool never asks for more memory than a real instrument uses.
TEST(VoiceSettingsTest, RequestedPoolSettingsAreBoundedWhenPutInForce)
{
    struct Case
    {
        int32_t requestedVoices;
        int32_t requestedFrames;
        int32_t voices;
        int32_t frames;
    };
    const Case cases[] = {
        {64, 22050, 64, 22050},
        {std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max(), QInstrument::maxVoiceCount,
         QInstrument::maxStreamBufferFrames},
        {-5, -44100, 1, QInstrument::minStreamBufferFrames},
        {0, 0, 1, QInstrument::minStreamBufferFrames},
    };

    for (const auto& c : cases)
    {
        QInstrument instrument;
        auto& s = instrument.settings();
        s.requestedVoiceCount = c.requestedVoices;
        s.requestedStreamBufferFrames = c.requestedFrames;
        s.requestedDiskStreaming = 0;
        instrument.applyVoiceSettings();
        instrument.allocateVoices();

        EXPECT_EQ(s.voiceCount, c.voices) << c.requestedVoices;
        EXPECT_EQ(s.streamBufferFrames, c.frames) << c.requestedFrames;
        EXPECT_EQ(instrument.voiceCount(), c.voices);
        // The requested values stay as stored, so a save writes back what the file held.
        EXPECT_EQ(s.requestedVoiceCount, c.requestedVoices);
    }
}
TEST(VoiceSettingsTest, StreamingBuffersShrinkToTheBudgetButVoicesStay)
{
    struct Case
    {
        int32_t voices;
        int32_t frames;
        int32_t sixteenBit;
    };
    const Case cases[] = {
        {1024, QInstrument::maxStreamBufferFrames, 0}, {1024, QInstrument::maxStreamBufferFrames, 1}, {256, 44100, 0}};
    for (const auto& c : cases)
    {
        QInstrument instrument;
        auto& s = instrument.settings();
        s.requestedVoiceCount = c.voices;
        s.requestedStreamBufferFrames = c.frames;
        s.requestedSixteenBitStorage = c.sixteenBit;
        s.requestedDiskStreaming = 1;
        instrument.applyVoiceSettings();

        const int64_t bytes = int64_t{s.voiceCount} * s.streamBufferFrames * 2 * 2 * (c.sixteenBit != 0 ? 2 : 4);
        EXPECT_EQ(s.voiceCount, c.voices);
        EXPECT_LE(bytes, QInstrument::streamBufferBudgetBytes);
        EXPECT_GE(s.streamBufferFrames, QInstrument::minStreamBufferFrames);
    }
    // A pool well inside the budget keeps the buffers it asked for.
    QInstrument instrument;
    instrument.applyVoiceSettings();
    EXPECT_EQ(instrument.settings().streamBufferFrames, 44100);
}

// Settings records come from files and hosts: wild numbers there must never reach the output
// as infinities or NaN, with or without the clipper.
TEST(VoiceSettingsTest, WildSettingsStillRenderFiniteSound)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float huge = 3e38f;  // near the largest float: any gain above 1 overflows it
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        const char* what;
        float gain, pan, reverb, lfoDepth, filterCutoff, zoneVolume, groupVolume, zonePan;
    };
    const Case cases[] = {
        {"huge", huge, huge, huge, huge, huge, huge, 20.0f, huge},
        {"nan", nan, nan, nan, nan, nan, nan, nan, nan},
        {"negative huge", -huge, -huge, -huge, -huge, -huge, -huge, -huge, -huge},
        {"infinite", inf, inf, inf, inf, inf, inf, 20.0f, inf},
    };
    for (const auto& c : cases)
    {
        playback::Playback play;
        auto& s = play.instrument.settings();
        s.gain = c.gain;
        s.pan = c.pan;
        s.reverb = c.reverb;
        s.lfoDepth = c.lfoDepth;
        s.filterType = FilterType::LowPass;
        s.filterCutoff = c.filterCutoff;
        s.clip = 0;
        QZone& zone = play.addLoopedSine(play.group(), 100.0, 20);
        zone.settings.volume = c.zoneVolume;
        zone.settings.pan = c.zonePan;
        play.group().settings.volume = c.groupVolume;
        play.refresh(play.group());
        play.instrument.update();

        play.noteOn(0, 60);
        play.render(4096);
        for (int channel = 0; channel < 2; ++channel)
            for (float sample : play.out(channel))
                ASSERT_TRUE(std::isfinite(sample)) << c.what << " channel " << channel;
    }
}
}  // namespace
