// What one voice does to its zone: envelope, interpolation, pitch and level.
#include "PlaybackFixture.h"
#include "dsp/QTables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using playback::Playback;

namespace
{
constexpr float level = 0.5f;  // the constant zones' sample value

// One-pole coefficient for a time constant, as the zone derives it.
double coefficient(double ms)
{
    return 1.0 - std::exp(-1.0 / (ms * playback::rate / 1000.0));
}

// Steps until the release, aiming 0.5873016 below zero, falls from 1 to 0 with coefficient c:
// 1.5873016 (1 - c)^n - 0.5873016 <= 0.
int releaseSteps(double c)
{
    return static_cast<int>(std::ceil(std::log(0.5873016 / 1.5873016) / std::log(1.0 - c)));
}
}  // namespace

TEST(VoicePlayback, AttackAndDecayFollowTheirTimeConstants)
{
    // The envelope closes on 1.5873016 during the attack and on the sustain gain afterwards, so
    // the level after n samples has a closed form. Float steps drift from it by a few ulps per
    // step; 2e-5 leaves room for thousands of steps.
    struct Case
    {
        const char* name;
        float attackMs;
        float decayMs;
        float sustainDb;
    };
    for (const Case c :
         {Case{"attack 10 ms", 10.0f, 0.0f, 0.0f}, Case{"attack 0, decay to -6 dB in 0 ms", 0.0f, 0.0f, -6.0f},
          Case{"attack 2 ms, decay 20 ms to -12 dB", 2.0f, 20.0f, -12.0f}})
    {
        Playback p;
        QZone& zone = p.addZone(p.group(), playback::constant(20000, level));
        zone.settings.attack = c.attackMs;
        zone.settings.decay = c.decayMs;
        zone.settings.sustain = c.sustainDb;
        p.refresh(p.group());
        p.noteOn(0, 60);
        p.render(8000);

        const double attack = c.attackMs > 0.0f ? coefficient(c.attackMs) : 1.0;
        // A sustain below full level never jumps: no decay time means a 1 ms decay.
        const double decay = coefficient(c.decayMs > 0.0f ? c.decayMs : 1.0);
        const double sustain = std::pow(10.0, c.sustainDb / 20.0);
        const int attackSteps =
            std::max(1, static_cast<int>(std::ceil(std::log(1.0 - 1.0 / 1.5873016) / std::log(1.0 - attack))));
        for (int n = 0; n < 8000; ++n)
        {
            double expected = 1.0;
            if (n + 1 < attackSteps)
                expected = 1.5873016 * (1.0 - std::pow(1.0 - attack, n + 1));
            else if (n + 1 > attackSteps && c.sustainDb < 0.0f)
                expected = sustain + (1.0 - sustain) * std::pow(1.0 - decay, n + 1 - attackSteps);
            ASSERT_NEAR(p.at(n) / level, expected, 2e-5) << c.name << " at sample " << n;
        }
    }
}

TEST(VoicePlayback, ReleaseReachesSilenceAfterAboutOneTimeConstant)
{
    struct Case
    {
        const char* name;
        int controller;  // 0: a note-off; 120: all sound off, the fast release
        int steps;
        int tolerance;
    };
    // 100 ms at 44.1 kHz is 4410 samples; the release lands on 0 after 0.994 of that. Float
    // steps drift from the closed form by up to about one ulp / c in level (2.6e-4 for 100 ms),
    // which near the end of the release is two steps' worth; the fast release has no such slack.
    for (const Case c : {Case{"release 100 ms", 0, releaseSteps(coefficient(100.0)), 3},
                         Case{"fast release", 120, releaseSteps(0.02242), 0}})
    {
        Playback p;
        QZone& zone = p.addZone(p.group(), playback::constant(20000, level));
        zone.settings.release = 100.0f;
        p.refresh(p.group());
        p.noteOn(0, 60);
        if (c.controller == 0)
            p.noteOff(1000, 60);
        else
            p.controller(1000, c.controller, 0);
        p.render(8000);

        EXPECT_EQ(p.at(999), level) << c.name;
        // Release step k sounds at sample 999 + k; the step that reaches 0 stops the voice and
        // sounds no more.
        int64_t lastSounding = 0;
        for (int64_t i = 1000; i < 8000; ++i)
            if (p.at(i) != 0.0f)
                lastSounding = i;
        EXPECT_NEAR(static_cast<double>(lastSounding - 999 + 1), c.steps, c.tolerance) << c.name;
        EXPECT_EQ(p.activeVoices(), 0);
    }
    EXPECT_EQ(releaseSteps(coefficient(100.0)), 4385);
    EXPECT_EQ(releaseSteps(0.02242), 44);
}

TEST(VoicePlayback, InterpolationQualities)
{
    // A slow sine (32 frames a period) read 0.75 frames a sample. Each quality is held to a
    // double-precision evaluation of its polynomial on the same four frames; the engine works in
    // float on values within [-1, 1] through about a dozen operations, so 1e-6 bounds the
    // rounding. Integer positions read the frame itself whatever the quality. Against the exact
    // sine, linear reading errs by up to (2 pi / 32)^2 / 8 = 4.8e-3 and the Hermite cubic by two
    // orders less; the optimal polynomial trades exactness for flatness (its own error here is
    // 7.9e-3), which only the reference can check.
    using Formula = double (*)(double, double, double, double, double);
    struct Case
    {
        InterpolationQuality quality;
        Formula formula;
        double maxErrorToSine;
    };
    const Case cases[] = {
        {InterpolationQuality::Low, [](double, double y0, double y1, double, double f) { return y0 + (y1 - y0) * f; },
         4.9e-3},
        {InterpolationQuality::Mid,
         [](double ym1, double y0, double y1, double y2, double f)
         {
             const double c1 = (y1 - ym1) / 2.0;
             const double c2 = ym1 - 2.5 * y0 + 2.0 * y1 - 0.5 * y2;
             const double c3 = 1.5 * (y0 - y1) + 0.5 * (y2 - ym1);
             return ((c3 * f + c2) * f + c1) * f + y0;
         },
         1.3e-4},
        {InterpolationQuality::High,
         [](double ym1, double y0, double y1, double y2, double f)
         {
             const double z = f - 0.5;
             const double e1 = y0 + y1, o1 = y1 - y0, e2 = ym1 + y2, o2 = y2 - ym1;
             const double c0 = 0.45868972 * e1 + 0.04131402 * e2;
             const double c1 = 0.48068026 * o1 + 0.17577925 * o2;
             const double c2 = -0.246185 * e1 + 0.24614027 * e2;
             const double c3 = -0.36030924 * o1 + 0.10174986 * o2;
             return ((c3 * z + c2) * z + c1) * z + c0;
         },
         8e-3},
    };
    const std::vector<float> frames = playback::sine(32.0, 4000, 1.0f);
    for (const Case& c : cases)
    {
        Playback p;
        p.instrument.settings().interpolation = c.quality;
        p.addZone(p.group(), frames, 0, 127, 33075);  // 33075 / 44100 = 0.75
        p.noteOn(0, 60);
        p.render(4000);

        double worstToSine = 0.0;
        for (int n = 8; n < 4000; ++n)
        {
            const double x = 0.75 * n;
            const auto b = static_cast<size_t>(x);
            const double f = x - static_cast<double>(b);
            const double expected =
                f == 0.0 ? frames[b] : c.formula(frames[b - 1], frames[b], frames[b + 1], frames[b + 2], f);
            ASSERT_NEAR(p.at(n), expected, 1e-6) << static_cast<int>(c.quality) << " at " << x;
            worstToSine = std::max(worstToSine, std::fabs(p.at(n) - std::sin(2.0 * std::numbers::pi * x / 32.0)));
        }
        EXPECT_LT(worstToSine, c.maxErrorToSine) << static_cast<int>(c.quality);
    }
}

TEST(VoicePlayback, LinearInterpolationWeighsTheTwoNeighbours)
{
    // Frames valued i / 4096 read at 0.25 + n: position 10.25 gives 0.75 frame 10 + 0.25 frame 11.
    Playback p;
    p.instrument.settings().interpolation = InterpolationQuality::Low;
    std::vector<float> ramp(64);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<float>(i) / 4096.0f;
    p.addZone(p.group(), ramp);
    p.noteOn(0, 60);
    p.render(1);
    float left = 0.0f;
    float right = 0.0f;
    p.instrument.voiceAt(0)->interpolate(10.25, left, right);
    EXPECT_FLOAT_EQ(left, 0.75f * 10.0f / 4096.0f + 0.25f * 11.0f / 4096.0f);
    EXPECT_EQ(left, right);
}

TEST(VoicePlayback, ForwardLoopWrapsByTheOvershoot)
{
    // A ramp shows the position: frame i holds i / 4096. Loop 1000..2000, 1.5 frames a sample
    // from frame 1999: 1999 + 1.5 - 2000 = 0.5 past the loop start.
    Playback p;
    p.instrument.settings().interpolation = InterpolationQuality::Low;
    std::vector<float> ramp(4000);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<float>(i) / 4096.0f;
    QZone& zone = p.addZone(p.group(), ramp, 0, 127, 66150);  // 66150 / 44100 = 1.5
    zone.settings.loopMode = LoopMode::Forward;
    zone.settings.start = 1999;
    zone.settings.loopStart = 1000;
    zone.settings.loopEnd = 2000;
    p.noteOn(0, 60);
    p.render(4);
    EXPECT_FLOAT_EQ(p.at(0) * 4096.0f, 1999.0f);
    EXPECT_FLOAT_EQ(p.at(1) * 4096.0f, 1000.5f);
    EXPECT_FLOAT_EQ(p.at(2) * 4096.0f, 1002.0f);
    EXPECT_FLOAT_EQ(p.at(3) * 4096.0f, 1003.5f);
}

TEST(VoicePlayback, DegenerateLoopsNeitherDivideNorEscape)
{
    struct Case
    {
        const char* name;
        uint64_t loopStart;
        uint64_t loopEnd;
        bool loops;
    };
    // A loop of one frame read 1.5 frames a sample stays inside it; an empty or inverted loop
    // plays on to the zone's end.
    for (const Case c :
         {Case{"one frame", 100, 101, true}, Case{"empty", 100, 100, false}, Case{"inverted", 200, 100, false}})
    {
        Playback p;
        QZone& zone = p.addZone(p.group(), playback::constant(1000, level), 0, 127, 66150);
        zone.settings.loopMode = LoopMode::Forward;
        zone.settings.loopStart = c.loopStart;
        zone.settings.loopEnd = c.loopEnd;
        p.noteOn(0, 60);
        p.render(2000);
        QVoice& voice = *p.instrument.voiceAt(0);
        EXPECT_EQ(voice.isActive(), c.loops) << c.name;
        if (c.loops)
        {
            EXPECT_GE(voice.playbackPosition(), 100.0) << c.name;
            EXPECT_LT(voice.playbackPosition(), 101.0) << c.name;
        }
    }
}

TEST(VoicePlayback, PlaysToTheZoneEndAndStops)
{
    Playback p;
    QZone& zone = p.addZone(p.group(), playback::constant(1000, level));
    zone.settings.start = 100;
    zone.settings.end = 400;
    p.noteOn(0, 60);
    p.render(1000);
    // Positions 100 .. 398 sound; the step that reaches 400 stops the voice before its sample
    // is mixed.
    EXPECT_EQ(p.at(0), level);
    EXPECT_EQ(p.at(298), level);
    EXPECT_EQ(p.peak(299, 1000), 0.0f);
    EXPECT_EQ(p.activeVoices(), 0);
}

TEST(VoicePlayback, PitchFollowsKeyTransposeTuneAndSoundRate)
{
    // A sine of 100 frames a period plays at 441 Hz at its root key. The measured period has
    // sub-ppm precision over 20000 samples; 3e-5 of the ratio is a twentieth of a cent.
    struct Case
    {
        const char* name;
        int key;
        int root;
        float transpose;
        float tuneCents;
        bool fixedPitch;
        int32_t soundRate;
        double semitones;
        double rateRatio;
    };
    const Case cases[] = {
        {"root key", 60, 60, 0.0f, 0.0f, false, 0, 0.0, 1.0},
        {"octave up", 72, 60, 0.0f, 0.0f, false, 0, 12.0, 1.0},
        {"fifth down", 53, 60, 0.0f, 0.0f, false, 0, -7.0, 1.0},
        {"transpose", 60, 60, 3.0f, 0.0f, false, 0, 3.0, 1.0},
        {"tune", 60, 60, 0.0f, -37.0f, false, 0, -0.37, 1.0},
        {"all three", 64, 60, -2.0f, 25.0f, false, 0, 2.25, 1.0},
        {"fixed pitch keeps tune", 72, 60, 0.0f, 50.0f, true, 0, 0.5, 1.0},
        {"beyond the table", 96, 60, 0.0f, 0.0f, false, 0, 36.0, 1.0},
        {"22.05 kHz sound", 60, 60, 0.0f, 0.0f, false, 22050, 0.0, 0.5},
    };
    for (const Case& c : cases)
    {
        Playback p;
        QZone& zone = p.addLoopedSine(p.group(), 100.0, 200, 0, 127, c.soundRate);
        zone.settings.rootKey = c.root;
        zone.settings.tune = c.tuneCents;
        zone.settings.fixedPitch = c.fixedPitch ? 1 : 0;
        p.group().settings.transpose = c.transpose;
        p.noteOn(0, c.key);
        p.render(22000);
        const double ratio = 100.0 / p.period(1000, 21000);
        EXPECT_NEAR(ratio / (std::exp2(c.semitones / 12.0) * c.rateRatio), 1.0, 3e-5) << c.name;
    }
}

TEST(VoicePlayback, ADamagedRootKeyPlaysWithoutOverflow)
{
    // Root keys at the ends of the int range (a fuzzed file had one): the distance to the key
    // played is computed wide, and the pitch it asks for is clamped where positions are.
    for (const int root : {std::numeric_limits<int>::min(), std::numeric_limits<int>::max()})
    {
        Playback p;
        QZone& zone = p.addLoopedSine(p.group(), 100.0, 200);
        zone.settings.rootKey = root;
        p.noteOn(0, 60);
        p.render(2000);
        for (float sample : p.out(0))
            ASSERT_TRUE(std::isfinite(sample)) << root;
    }
}

TEST(VoicePlayback, PitchBendMovesSmoothlyToItsTarget)
{
    struct Case
    {
        int bendValue;
        int rangeSemitones;
        double semitones;  // what the table gives: whole cents, truncated toward zero
    };
    for (const Case c :
         {Case{8192, 2, 0.0}, Case{0, 2, -2.0}, Case{16383, 2, 1.99}, Case{0, 12, -12.0}, Case{12288, 7, 3.5}})
    {
        Playback p;
        p.addLoopedSine(p.group(), 100.0, 400);
        p.controller(0, 6, c.rangeSemitones);
        p.send(0, 0xE0, c.bendValue & 0x7F, c.bendValue >> 7);
        p.noteOn(100, 60);
        p.render(30000);
        const double ratio = 100.0 / p.period(2000, 30000);
        EXPECT_NEAR(ratio / std::exp2(c.semitones / 12.0), 1.0, 3e-5) << c.bendValue << " range " << c.rangeSemitones;
        if (c.bendValue == 8192)
        {
            EXPECT_EQ(p.instrument.targetPitchRatio(), 1.0f);
        }
    }

    // Bent while sounding, the ratio moves 0.01 a sample: one octave down takes 50 samples.
    Playback p;
    p.addLoopedSine(p.group(), 100.0, 400);
    p.controller(0, 6, 12);
    p.noteOn(0, 60);
    p.send(1000, 0xE0, 0, 0);
    p.render(1000);
    const double before = p.instrument.voiceAt(0)->currentIncrement();
    p.render(25);
    EXPECT_NEAR(p.instrument.voiceAt(0)->currentIncrement(), before - 0.25, 1e-5);
    p.render(25);
    EXPECT_NEAR(p.instrument.voiceAt(0)->currentIncrement(), 0.5, 1e-5);
}

TEST(VoicePlayback, VelocityCurvesSetTheLevel)
{
    // dB = curve(velocity) x |span + floor| + floor, looked up in the 0.01 dB gain table; the
    // table truncates, so the level may sit up to 0.01 dB (0.12 %) below the exact value.
    struct Case
    {
        VelocityCurve curve;
        int velocity;
        int32_t floor;
        int32_t span;
        double curveValue;
    };
    const Case cases[] = {
        {VelocityCurve::Normal, 127, -48, 0, 1.0},
        {VelocityCurve::Normal, 64, -48, 0, 226.0 / 300.0},
        {VelocityCurve::Weak, 64, -48, 0, 1.0 - std::sqrt(1.0 - (65.0 / 128.0) * (65.0 / 128.0))},  // a quarter circle
        {VelocityCurve::Strong, 64, -48, 0, 64.0 / 127.0},
        {VelocityCurve::Strong, 1, -24, -12, 1.0 / 127.0},
        {VelocityCurve::Normal, 100, -30, 10, 275.0 / 300.0},
        {static_cast<VelocityCurve>(9), 64, -48, 0, 226.0 / 300.0},  // unknown curves read as Normal
    };
    for (const Case& c : cases)
    {
        Playback p;
        QInstrumentSettings& s = p.instrument.settings();
        s.velocityCurve = c.curve;
        s.velocityFloor = c.floor;
        s.velocitySpanTerm = c.span;
        p.addZone(p.group(), playback::constant(2000, level));
        p.noteOn(0, 60, c.velocity);
        p.render(100);
        const double db = c.curveValue * std::abs(c.span + c.floor) + c.floor;
        EXPECT_NEAR(p.at(50) / level / std::pow(10.0, db / 20.0), 1.0, 1.3e-3)
            << c.velocity << " " << static_cast<int>(c.curve);
    }
}

TEST(VoicePlayback, IgnoringVelocityGlidesFromTheVelocityLevelToFull)
{
    Playback p;
    QZone& zone = p.addZone(p.group(), playback::constant(2000, level));
    zone.settings.ignoreVelocity = 1;
    p.noteOn(0, 60, 1);
    p.render(200);
    const float start = gainForDb(velocityCurveValue(VelocityCurve::Normal, 1) * 48.0f - 48.0f);
    // The first sample already took one 0.01 step; the gain then rises 0.01 a sample to 1.
    EXPECT_NEAR(p.at(0) / level, start + 0.01f, 1e-5);
    EXPECT_NEAR(p.at(10) / level, start + 0.11f, 1e-5);
    EXPECT_EQ(p.at(150), level);
}

TEST(VoicePlayback, ZoneAndGroupGainAndPan)
{
    struct Case
    {
        float zoneDb;
        float groupDb;
        float zonePan;
        float groupPan;
        float left;
        float right;
    };
    const float minus6 = std::pow(10.0f, -6.0f / 20.0f);
    const Case cases[] = {
        {0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f},
        {-6.0f, 0.0f, 0.0f, 0.0f, minus6, minus6},
        {-3.0f, -3.0f, 0.0f, 0.0f, minus6, minus6},
        {0.0f, -30.0f, 0.0f, 0.0f, 0.0f, 0.0f},  // a group at -30 dB is silent
        {0.0f, 0.0f, -0.5f, 0.0f, 1.0f, 0.5f},
        {0.0f, 0.0f, 0.5f, 0.25f, 0.25f, 1.0f},
        {0.0f, 0.0f, 0.8f, 0.8f, 0.0f, 1.0f},  // the sum is clamped to hard right
    };
    for (const Case& c : cases)
    {
        Playback p;
        QZone& zone = p.addZone(p.group(), playback::constant(2000, level));
        zone.settings.volume = c.zoneDb;
        zone.settings.pan = c.zonePan;
        p.group().settings.volume = c.groupDb;
        p.group().settings.pan = c.groupPan;
        p.refresh(p.group());
        p.noteOn(0, 60);
        p.render(300);
        EXPECT_NEAR(p.at(200, 0), level * c.left, 1e-6)
            << c.zoneDb << " " << c.groupDb << " " << c.zonePan << " " << c.groupPan;
        EXPECT_NEAR(p.at(200, 1), level * c.right, 1e-6)
            << c.zoneDb << " " << c.groupDb << " " << c.zonePan << " " << c.groupPan;
    }
}
