// A voice built from a context and a zone of its own, with no instrument anywhere: what it plays
// follows from the zone's frames, the zone's envelope and the context's settings alone.
#include "format/QSettings.h"
#include "voice/QVoice.h"
#include "voice/QVoiceConstants.h"
#include "voice/QVoiceContext.h"
#include "voice/QVoiceZone.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
constexpr int heldFrames = 16;
constexpr int zoneEnd = 10;  // the zone ends before its memory does

// A mono float zone whose frame i holds (i + 1) / 64, playing frames 0 .. zoneEnd - 1 unlooped at
// the context's rate (no sound, so no rate of its own), with an attack of two steps, no decay and
// full level.
class VoiceAloneTest : public ::testing::Test
{
protected:
    VoiceAloneTest()
    {
        settings.velocityCurve = VelocityCurve::Normal;
        settings.velocityFloor = -48;  // velocity 127 plays at 0 dB
        settings.playMode = PlayMode::Poly;
        settings.lfoDepth = 0.0f;
        context.settings = &settings;
        context.sampleRate.store(48000.0f);

        zone.mono = true;
        zone.sixteenBit = false;
        std::vector<float> frames;
        for (int i = 0; i < heldFrames; ++i)
            frames.push_back(static_cast<float>(i + 1) / 64.0f);
        zone.memory = QSampleBlock::ofFloats(std::move(frames));
        zone.settings.rootKey = 60;
        zone.settings.start = 0;
        zone.settings.end = zoneEnd;
        zone.settings.loopMode = LoopMode::None;
        zone.attackCoefficient = 0.5f;
        zone.decayCoefficient = 0.0f;
        zone.releaseCoefficient = 0.001f;
        zone.sustainGain = 1.0f;
    }

    // The envelope level after each step: the attack closes on its aim by half the distance each
    // sample and stops at full level.
    static std::vector<float> attackLevels(int steps)
    {
        std::vector<float> levels;
        float level = 0.0f;
        bool attacking = true;
        for (int n = 0; n < steps; ++n)
        {
            if (attacking)
            {
                level += (QVoiceConstants::attackAim - level) * 0.5f;
                if (level > 1.0f)
                {
                    level = 1.0f;
                    attacking = false;
                }
            }
            levels.push_back(level);
        }
        return levels;
    }

    QInstrumentSettings settings;
    QVoiceContext context;
    QVoiceZone zone;
    QVoice voice{context};
};

TEST_F(VoiceAloneTest, PlaysTheZonesFramesUnderTheEnvelopeAndStopsAtTheZonesEnd)
{
    ASSERT_TRUE(voice.start(&zone, 60, 127, 1));
    EXPECT_EQ(voice.zone(), &zone);
    EXPECT_EQ(voice.currentIncrement(), 1.0);

    const std::vector<float> levels = attackLevels(zoneEnd);
    for (int n = 0; n < zoneEnd; ++n)
    {
        float left = 0.0f;
        float right = 0.0f;
        const bool stillPlaying = voice.renderSample(left, right);
        const float expected = zone.samplesFloat()[static_cast<size_t>(n)] * levels[static_cast<size_t>(n)];
        EXPECT_FLOAT_EQ(left, expected) << "sample " << n;
        EXPECT_FLOAT_EQ(right, expected) << "sample " << n;
        // The last frame before the zone's end is played, and the voice stops with it.
        EXPECT_EQ(stillPlaying, n + 1 < zoneEnd) << "sample " << n;
    }
    EXPECT_FALSE(voice.isActive());

    float left = 1.0f;
    float right = 1.0f;
    EXPECT_FALSE(voice.renderSample(left, right));
    EXPECT_EQ(left, 0.0f);
    EXPECT_EQ(right, 0.0f);
}

TEST_F(VoiceAloneTest, AKeyAnOctaveAboveTheRootReadsEverySecondFrame)
{
    ASSERT_TRUE(voice.start(&zone, 72, 127, 1));
    EXPECT_EQ(voice.currentIncrement(), 2.0);

    const std::vector<float> levels = attackLevels(zoneEnd / 2);
    for (int n = 0; n < zoneEnd / 2; ++n)
    {
        float left = 0.0f;
        float right = 0.0f;
        voice.renderSample(left, right);
        EXPECT_FLOAT_EQ(left, zone.samplesFloat()[static_cast<size_t>(2 * n)] * levels[static_cast<size_t>(n)])
            << "sample " << n;
    }
    EXPECT_FALSE(voice.isActive());
}

TEST_F(VoiceAloneTest, TheVoiceLoopPlaysTheSameFromTheContextsRun)
{
    // The run's pitch as an instrument with the wheel at rest and no LFO fills it.
    const int count = 16;
    context.pitchRatio.fill(1.0f);
    context.lfoPitchRatio.fill(1.0f);
    context.pitchMoving.fill(0);
    context.lfoDepth = 0.0f;
    context.pitchSteady = true;
    ASSERT_TRUE(voice.start(&zone, 60, 127, 1));

    std::vector<float> left(count, 0.0f);
    std::vector<float> right(count, 0.0f);
    const std::vector<float> gains(count, 1.0f);
    context.rendering = true;
    for (int index = 0; index < count;)
    {
        // As the instrument mixes a run: the loop, and renderSample for a sample the loop leaves.
        index = voice.renderRun({left.data(), right.data(), gains.data(), gains.data()}, index, count);
        if (index < count)
        {
            context.sample = index;
            float sampleLeft = 0.0f;
            float sampleRight = 0.0f;
            voice.renderSample(sampleLeft, sampleRight);
            left[static_cast<size_t>(index)] += sampleLeft;
            right[static_cast<size_t>(index)] += sampleRight;
            ++index;
        }
    }
    context.rendering = false;

    const std::vector<float> levels = attackLevels(zoneEnd);
    for (int n = 0; n < count; ++n)
    {
        const auto i = static_cast<size_t>(n);
        const float expected = n < zoneEnd ? zone.samplesFloat()[i] * levels[i] : 0.0f;
        EXPECT_NEAR(left[i], expected, 1e-6f) << "sample " << n;
        EXPECT_NEAR(right[i], expected, 1e-6f) << "sample " << n;
    }
    EXPECT_FALSE(voice.isActive());
}
}  // namespace
