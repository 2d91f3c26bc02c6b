// The instrument mix: output pairs, the LFO's targets and depth sources, filter, reverb and
// clipper.
#include "PlaybackFixture.h"
#include "dsp/QReverb.h"
#include "dsp/QTables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <numbers>
#include <vector>

using playback::Playback;

namespace
{
constexpr float level = 0.25f;

// A test signal with energy across the band: three sines and a slow square.
std::vector<float> testSignal(size_t frames)
{
    std::vector<float> samples(frames);
    for (size_t i = 0; i < frames; ++i)
    {
        const double t = static_cast<double>(i);
        samples[i] = static_cast<float>(0.2 * std::sin(t * 0.013) + 0.15 * std::sin(t * 0.31) + 0.1 * std::sin(t * 2.1)
                                        + ((i / 300) % 2 == 0 ? 0.1 : -0.1));
    }
    return samples;
}

// Plays the test signal on a fresh instrument with the settings applied, answering both
// channels of the first pair.
template <typename Configure>
std::vector<std::vector<float>> playSignal(Configure configure, int samples)
{
    Playback p;
    p.instrument.settings().interpolation = InterpolationQuality::Low;
    QZone& zone = p.addZone(p.group(), testSignal(static_cast<size_t>(samples) + 16));
    zone.settings.pan = 0.5f;  // different left and right
    p.refresh(p.group());
    configure(p.instrument.settings());
    p.instrument.update();
    p.noteOn(0, 60);
    p.render(samples);
    return {p.out(0), p.out(1)};
}

// The Audio EQ Cookbook biquad in double precision.
std::vector<double> biquad(const std::vector<float>& input, bool lowPass, double hz, double sampleRate)
{
    const double w = 2.0 * std::numbers::pi * hz / sampleRate;
    const double alpha = std::sin(w) / 2.0;
    const double cosW = std::cos(w);
    const double a0 = 1.0 + alpha;
    const double b0 = (lowPass ? (1.0 - cosW) / 2.0 : (1.0 + cosW) / 2.0) / a0;
    const double b1 = (lowPass ? 1.0 - cosW : -(1.0 + cosW)) / a0;
    const double a1 = -2.0 * cosW / a0;
    const double a2 = (1.0 - alpha) / a0;
    std::vector<double> output;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (float x : input)
    {
        const double y = b0 * x + b1 * x1 + b0 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        output.push_back(y);
    }
    return output;
}

// The reverb as described: eight damped combs into four all-passes per channel, in double.
class ReferenceReverb
{
public:
    ReferenceReverb()
    {
        for (size_t i = 0; i < 8; ++i)
        {
            combs[0][i].line.assign(QReverb::combLengthsLeft[i], 0.0);
            combs[1][i].line.assign(QReverb::combLengthsRight[i], 0.0);
        }
        for (size_t i = 0; i < 4; ++i)
        {
            allPasses[0][i].assign(QReverb::allPassLengthsLeft[i], 0.0);
            allPasses[1][i].assign(QReverb::allPassLengthsRight[i], 0.0);
        }
    }

    void process(double inLeft, double inRight, double& outLeft, double& outRight)
    {
        const double input = (inLeft + inRight) * 0.015;
        double wet[2] = {0.0, 0.0};
        for (int side = 0; side < 2; ++side)
        {
            for (Comb& comb : combs[side])
            {
                const double out = comb.line.front();
                comb.store = out * 0.6 + comb.store * 0.4;
                comb.line.pop_front();
                comb.line.push_back(input + comb.store * 0.868);
                wet[side] += out;
            }
            for (auto& line : allPasses[side])
            {
                const double delayed = line.front();
                line.pop_front();
                line.push_back(wet[side] + delayed * 0.5);
                wet[side] = delayed - wet[side];
            }
        }
        const double wet1 = 1.5 * (0.7 / 2.0 + 0.5);
        const double wet2 = 1.5 * (1.0 - 0.7) / 2.0;
        outLeft = wet1 * wet[0] + wet2 * wet[1];
        outRight = wet1 * wet[1] + wet2 * wet[0];
    }

private:
    struct Comb
    {
        std::deque<double> line;
        double store = 0.0;
    };
    Comb combs[2][8];
    std::deque<double> allPasses[2][4];
};
}  // namespace

TEST(MixPlayback, GroupsPlayOnTheirOutputPair)
{
    struct Case
    {
        int32_t output;
        int channels;
        int expected;  // first channel that sounds
    };
    // Outputs the host has no channels for, and numbers outside 0..15, play on the first pair.
    const Case cases[] = {{0, 2, 0},    {3, 2, 0},   {3, 8, 6},  {3, 7, 0},
                          {15, 32, 30}, {16, 34, 0}, {-1, 8, 0}, {-2147483647 - 1, 8, 0}};
    for (const Case& c : cases)
    {
        Playback p;
        p.channels = c.channels;
        p.group().settings.output = c.output;
        p.addZone(p.group(), playback::constant(1000, level));
        p.noteOn(0, 60);
        p.render(100);
        for (int channel = 0; channel < c.channels; ++channel)
        {
            const bool sounds = channel == c.expected || channel == c.expected + 1;
            EXPECT_EQ(p.at(50, channel), sounds ? level : 0.0f)
                << "output " << c.output << " of " << c.channels << ", channel " << channel;
        }
    }
}

TEST(MixPlayback, OneChannelTakesTheLeftSide)
{
    // Panned hard right the left side is silent, and the right side has nowhere to go.
    for (const float pan : {-1.0f, 1.0f})
    {
        Playback p;
        p.channels = 1;
        QZone& zone = p.addZone(p.group(), playback::constant(1000, level));
        zone.settings.pan = pan;
        p.refresh(p.group());
        p.noteOn(0, 60);
        p.render(100);
        EXPECT_EQ(p.at(50), pan < 0.0f ? level : 0.0f) << pan;
    }
}

TEST(MixPlayback, ClipperBoundsEveryPairWhenOn)
{
    // Three stacked zones of 0.6 sum to 1.8 on the first pair and, routed there, on the second.
    for (const int32_t clip : {1, 0})
    {
        Playback p;
        p.channels = 4;
        p.instrument.settings().clip = clip;
        for (int z = 0; z < 3; ++z)
            p.addZone(p.group(), playback::constant(1000, 0.6f));
        QGroup* second = p.instrument.addGroup("Second");
        second->settings.output = 1;
        p.instrument.activateGroup(second);
        for (int z = 0; z < 3; ++z)
            p.addZone(*second, playback::constant(1000, -0.6f));
        p.noteOn(0, 60);
        p.render(100);
        const float expected = clip != 0 ? 1.0f : 1.8f;
        EXPECT_NEAR(p.at(50, 0), expected, 1e-6) << clip;
        EXPECT_NEAR(p.at(50, 3), -expected, 1e-6) << clip;
    }
}

TEST(MixPlayback, FilterMatchesTheCookbookBiquad)
{
    // The engine's filter computes in double too and only rounds its output to float, so the
    // two agree to float resolution on a signal within +-0.55: 1e-7. A wrong coefficient or a
    // swapped history term is off by 1e-2 or more.
    struct Case
    {
        FilterType type;
        float cutoff;  // setting; Hz = trunc(cutoff x 19980 + 20)
    };
    const int samples = 8000;
    const auto dry = playSignal([](QInstrumentSettings&) {}, samples);
    for (const Case c : {Case{FilterType::LowPass, 0.05f}, Case{FilterType::HighPass, 0.05f},
                         Case{FilterType::LowPass, 0.6f}, Case{FilterType::HighPass, 0.002f}})
    {
        const auto wet = playSignal(
            [&](QInstrumentSettings& s)
            {
                s.filterType = c.type;
                s.filterCutoff = c.cutoff;
            },
            samples);
        const double hz = std::trunc(c.cutoff * 19980.0f + 20.0f);
        for (int side = 0; side < 2; ++side)
        {
            const std::vector<double> expected =
                biquad(dry[static_cast<size_t>(side)], c.type == FilterType::LowPass, hz, 44100.0);
            double worst = 0.0;
            for (int i = 0; i < samples; ++i)
                worst = std::max(worst, std::fabs(wet[static_cast<size_t>(side)][static_cast<size_t>(i)]
                                                  - expected[static_cast<size_t>(i)]));
            EXPECT_LT(worst, 1e-7) << static_cast<int>(c.type) << " at " << hz << " Hz, side " << side;
        }
    }
}

TEST(MixPlayback, FilterCutoffEnds)
{
    // 0 gives 20 Hz and 1 gives 20 kHz; a low-pass at 20 Hz passes DC at unity gain and a
    // high-pass at 20 Hz removes it.
    struct Case
    {
        FilterType type;
        float cutoff;
        float settled;
    };
    for (const Case c : {Case{FilterType::LowPass, 0.0f, level}, Case{FilterType::HighPass, 0.0f, 0.0f},
                         Case{FilterType::LowPass, 1.0f, level}})
    {
        Playback p;
        p.instrument.settings().filterType = c.type;
        p.instrument.settings().filterCutoff = c.cutoff;
        p.instrument.update();
        p.addZone(p.group(), playback::constant(200000, level));
        p.noteOn(0, 60);
        p.render(150000);
        EXPECT_NEAR(p.at(149999), c.settled, 1e-4) << static_cast<int>(c.type) << " " << c.cutoff;
    }
}

TEST(MixPlayback, ReverbAddsTheDescribedRoomAtTheSendAmount)
{
    // The reverb is linear in its input, so (wet render - dry render) / amount is the reverb's
    // own output, compared with a double-precision model of the same room. The float engine's
    // feedback loops (gain 0.868) carry a few ulps of the 0.015-scaled input around each comb
    // and keep them for a few hundred passes; 1e-5 is two orders above what is measured.
    const int samples = 12000;
    const float amount = 0.5f;
    const auto dry = playSignal([](QInstrumentSettings&) {}, samples);
    const auto wet = playSignal([&](QInstrumentSettings& s) { s.reverb = amount; }, samples);

    ReferenceReverb reference;
    double worst = 0.0;
    double loudest = 0.0;
    for (size_t i = 0; i < static_cast<size_t>(samples); ++i)
    {
        double left = 0.0;
        double right = 0.0;
        reference.process(dry[0][i], dry[1][i], left, right);
        worst = std::max(worst, std::fabs((wet[0][i] - dry[0][i]) / amount - left));
        worst = std::max(worst, std::fabs((wet[1][i] - dry[1][i]) / amount - right));
        loudest = std::max(loudest, std::fabs(left));
    }
    EXPECT_LT(worst, 1e-5);
    EXPECT_GT(loudest, 0.05) << "the comparison is not of silence";
}

TEST(MixPlayback, ReverbStartsAfterTheShortestComb)
{
    // An impulse reaches the left output after the shortest left comb (1116 samples) and the
    // right output after the shortest right comb (1139), at 0.015 x 2 x wet1 (0.03825) on its
    // own side and x wet2 (0.00675) on the other; the four all-passes invert it four times.
    QReverb reverb;
    std::vector<float> left;
    std::vector<float> right;
    for (int i = 0; i < 1200; ++i)
    {
        float l = 0.0f;
        float r = 0.0f;
        reverb.process(i == 0 ? 1.0f : 0.0f, i == 0 ? 1.0f : 0.0f, l, r);
        left.push_back(l);
        right.push_back(r);
    }
    for (int i = 0; i < 1116; ++i)
        ASSERT_EQ(left[static_cast<size_t>(i)], 0.0f) << i;
    EXPECT_NEAR(left[1116], 0.03825f, 1e-7);
    EXPECT_NEAR(right[1116], 0.00675f, 1e-7);
    EXPECT_NEAR(right[1139], 0.03825f, 1e-7);
}

TEST(MixPlayback, FilterAndReverbLeaveOtherPairsDry)
{
    Playback p;
    p.channels = 4;
    p.instrument.settings().filterType = FilterType::HighPass;
    p.instrument.settings().reverb = 1.0f;
    p.instrument.update();
    p.group().settings.output = 1;
    p.addZone(p.group(), playback::constant(10000, level));
    p.noteOn(0, 60);
    p.render(5000);
    EXPECT_EQ(p.at(4999, 2), level);
    EXPECT_EQ(p.peak(0, 5000, 0), 0.0f);
}

TEST(MixPlayback, LfoTargets)
{
    // A square LFO at 441 Hz over 44.1 kHz: +1 for 50 samples, -1 for 50. Samples 10 and 60
    // fall inside each half.
    struct Case
    {
        LfoTarget target;
        float depth;
        float highLeft, highRight;  // output / level where the LFO is +1
        float lowLeft, lowRight;    // where it is -1
        float highIncrement, lowIncrement;
    };
    const float semitoneUp = ratioForSemitones(0.5f);
    const float semitoneDown = ratioForSemitones(-0.5f);
    const Case cases[] = {
        {LfoTarget::None, 0.5f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f},
        {LfoTarget::Pitch, 0.5f, 1.0f, 1.0f, 1.0f, 1.0f, semitoneUp, semitoneDown},
        {LfoTarget::Expression, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f},
        {LfoTarget::Expression, 0.0f, 0.5f, 0.5f, 0.5f, 0.5f, 1.0f, 1.0f},
        {LfoTarget::Pan, 0.5f, 0.5f, 1.0f, 1.0f, 0.5f, 1.0f, 1.0f},
        {static_cast<LfoTarget>(77), 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f},
    };
    for (const Case& c : cases)
    {
        Playback p;
        QInstrumentSettings& s = p.instrument.settings();
        s.interpolation = InterpolationQuality::Low;
        s.lfoWave = LfoWave::Square;
        s.lfoRate = 441.0f;
        s.lfoTarget = c.target;
        s.lfoDepth = c.depth;
        s.lfoDepthSource = LfoDepthSource::None;
        p.instrument.update();
        p.addZone(p.group(), playback::constant(10000, level));
        p.noteOn(0, 60);
        // Tolerance: the master gain is |value x depth x 0.5 + 0.5| in float, exact for these
        // values; pan gains likewise.
        p.render(11);
        EXPECT_NEAR(p.at(10, 0) / level, c.highLeft, 1e-6) << static_cast<int>(c.target) << " " << c.depth;
        EXPECT_NEAR(p.at(10, 1) / level, c.highRight, 1e-6) << static_cast<int>(c.target) << " " << c.depth;
        EXPECT_FLOAT_EQ(static_cast<float>(p.instrument.voiceAt(0)->currentIncrement()), c.highIncrement);
        p.render(50);
        EXPECT_NEAR(p.at(60, 0) / level, c.lowLeft, 1e-6) << static_cast<int>(c.target) << " " << c.depth;
        EXPECT_NEAR(p.at(60, 1) / level, c.lowRight, 1e-6) << static_cast<int>(c.target) << " " << c.depth;
        EXPECT_FLOAT_EQ(static_cast<float>(p.instrument.voiceAt(0)->currentIncrement()), c.lowIncrement);
    }
}

TEST(MixPlayback, LfoDepthSources)
{
    struct Case
    {
        LfoDepthSource source;
        int status;
        int data1;
        int data2;
        float depth;
    };
    const Case cases[] = {
        {LfoDepthSource::ModWheel, 0xB0, 1, 64, 64.0f / 127.0f},
        {LfoDepthSource::ModWheel, 0xA0, 60, 64, 0.25f},  // other sources leave the depth alone
        {LfoDepthSource::AfterTouch, 0xA0, 61, 127, 1.0f},
        {LfoDepthSource::AfterTouch, 0xB0, 1, 127, 0.25f},
        {LfoDepthSource::Velocity, 0x90, 60, 64, 226.0f / 300.0f},
        {LfoDepthSource::None, 0xB0, 1, 127, 0.25f},
    };
    for (const Case& c : cases)
    {
        Playback p;
        p.instrument.settings().lfoDepthSource = c.source;
        p.instrument.settings().lfoDepth = 0.25f;
        p.addZone(p.group(), playback::constant(1000, level));
        p.send(0, c.status, c.data1, c.data2);
        p.render(1);
        EXPECT_FLOAT_EQ(p.instrument.settings().lfoDepth, c.depth) << static_cast<int>(c.source) << " " << c.status;
        EXPECT_FLOAT_EQ(p.instrument.lfoModulation(), p.instrument.lfo().currentValue() * c.depth);
    }
}

TEST(MixPlayback, SampleRateZeroPlaysAtTheDefaultRate)
{
    // A host that never set a rate (or set 0) still gets finite audio at the default rate.
    Playback p;
    p.instrument.setSampleRate(0.0f);
    p.instrument.settings().filterType = FilterType::LowPass;
    p.instrument.settings().filterCutoff = 0.5f;
    p.instrument.settings().glideTime = 50.0f;
    p.instrument.settings().playMode = PlayMode::Mono;
    p.instrument.update();
    QZone& zone = p.addZone(p.group(), playback::constant(10000, level));
    zone.settings.attack = 5.0f;
    p.refresh(p.group());
    p.noteOn(0, 60);
    p.noteOn(100, 62);
    p.render(2000);
    for (int64_t i = 0; i < 2000; ++i)
        ASSERT_TRUE(std::isfinite(p.at(i))) << i;
    EXPECT_GT(p.peak(1000, 2000), 0.1f);
    EXPECT_NEAR(zone.attackCoefficient, 1.0 - std::exp(-1.0 / (5.0 * 44.1)), 1e-7);
}
