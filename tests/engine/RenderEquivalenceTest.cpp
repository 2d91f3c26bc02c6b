// The run-based render against the sample-by-sample reference: two identical instruments play a
// busy scene, one through render and one through renderReference, and every output sample must
// be the same to the bit.
#include "PlaybackFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using playback::Playback;

namespace
{
struct Scene
{
    InterpolationQuality quality;
    bool sixteenBit;
    int blockSize;
};

// Turns a fixture zone (mono f32) into the layout under test: stereo when asked (the right
// channel a different wave, so a swapped or shared channel shows) and 16-bit when asked.
void setLayout(QZone& zone, bool stereo, bool sixteenBit)
{
    const std::vector<float> mono = zone.samplesFloat;
    std::vector<float> interleaved;
    for (size_t i = 0; i < mono.size(); ++i)
    {
        interleaved.push_back(mono[i]);
        if (stereo)
            interleaved.push_back(0.7f * mono[(i * 3) % mono.size()]);
    }
    zone.mono = !stereo;
    zone.sixteenBit = sixteenBit;
    zone.samplesFloat.clear();
    if (sixteenBit)
        for (float sample : interleaved)
            zone.samples16.push_back(static_cast<int16_t>(std::lround(sample * 32767.0f)));
    else
        zone.samplesFloat = interleaved;
}

// Few voices for many notes, so notes steal; zones of every layout and loop kind, with attack,
// decay and release, on two outputs and two groups.
void build(Playback& p, const Scene& scene)
{
    QInstrument& instrument = p.instrument;
    QInstrumentSettings& s = instrument.settings();
    s.interpolation = scene.quality;
    s.filterType = FilterType::LowPass;
    s.filterCutoff = 0.35f;
    s.reverb = 0.25f;
    s.lfoRate = 7.0f;
    s.lfoWave = LfoWave::Sin;
    s.glideTime = 15.0f;
    s.clip = 1;
    instrument.update();

    QGroup& main = p.group();
    QZone& looped = p.addLoopedSine(main, 37.3, 30, 0, 63);
    setLayout(looped, false, scene.sixteenBit);
    looped.settings.attack = 3.0f;
    looped.settings.decay = 20.0f;
    looped.settings.sustain = -9.0f;
    looped.settings.release = 30.0f;
    QZone& stereo = p.addLoopedSine(main, 23.9, 40, 40, 127, 48000);
    setLayout(stereo, true, scene.sixteenBit);
    stereo.settings.pan = -0.4f;
    stereo.settings.release = 12.0f;
    p.refresh(main);

    QGroup* shots = instrument.addGroup("Shots");
    instrument.activateGroup(shots);
    shots->settings.output = 1;
    QZone& shot = p.addZone(*shots, playback::sine(11.7, 2500), 30, 90, 22050);
    setLayout(shot, true, scene.sixteenBit);
    shot.settings.loopMode = LoopMode::OneShot;
    QZone& plain = p.addZone(*shots, playback::sine(61.0, 1800), 50, 70);
    setLayout(plain, false, scene.sixteenBit);
    p.refresh(*shots);
}

// One phase of the scene: the instrument settings in force and the events of its blocks.
struct Phase
{
    const char* name;
    std::function<void(QInstrumentSettings&)> configure;
};

const std::vector<Phase>& phases()
{
    static const std::vector<Phase> list = {
        {"poly", [](QInstrumentSettings& s) { s.lfoTarget = LfoTarget::Pitch; }},
        {"LFO on pitch", [](QInstrumentSettings& s) { s.lfoTarget = LfoTarget::Pitch; }},
        {"LFO on pan", [](QInstrumentSettings& s) { s.lfoTarget = LfoTarget::Pan; }},
        {"LFO on expression", [](QInstrumentSettings& s) { s.lfoTarget = LfoTarget::Expression; }},
        {"mono with glide", [](QInstrumentSettings& s) { s.playMode = PlayMode::Mono; }},
        {"legato", [](QInstrumentSettings& s) { s.playMode = PlayMode::Legato; }},
        {"poly, high-pass",
         [](QInstrumentSettings& s)
         {
             s.playMode = PlayMode::Poly;
             s.filterType = FilterType::HighPass;
         }},
    };
    return list;
}

// Events at absolute sample positions, queued in the block that holds them at their offset.
struct Sequence
{
    struct Event
    {
        int64_t at;
        int status;
        int data1;
        int data2;
    };
    std::vector<Event> events;

    void send(int64_t at, int status, int data1, int data2) { events.push_back({at, status, data1, data2}); }

    void queueBlock(QInstrument& instrument, int64_t from, int length) const
    {
        for (const Event& e : events)
            if (e.at >= from && e.at < from + length)
                instrument.queueMidi(e.status & 0xF0, e.status & 0x0F, e.data1, e.data2, static_cast<int>(e.at - from));
    }
};

// The notes, pedal, bends, wheel and gain moves of one phase, at odd sample positions.
void queuePhase(Sequence& sequence, int phase, int64_t from)
{
    for (int n = 0; n < 40; ++n)
    {
        const int64_t at = from + 37 * n + (n * n) % 29;
        const int key = 30 + (n * 11 + phase * 5) % 70;
        sequence.send(at, 0x90, key, 20 + (n * 17) % 107);
        sequence.send(at + 90 + (n % 7) * 61, 0x80, key, 0);
    }
    sequence.send(from + 333, 0xB0, 64, 127);  // the pedal holds the notes ended under it
    sequence.send(from + 1201, 0xB0, 64, 0);
    sequence.send(from + 101, 0xB0, 1, phase == 0 ? 0 : 90);  // mod wheel: LFO depth
    sequence.send(from + 700, 0xB0, 7, 40 + phase * 10);      // master gain moves
    sequence.send(from + 901, 0xB0, 11, 100);
    sequence.send(from + 401, 0xE0, 0, 100);  // bend up, then back
    sequence.send(from + 1001, 0xE0, 0, 64);
    sequence.send(from + 1703, 0xE0, 17, 30);
}

std::vector<std::vector<float>> play(const Scene& scene, bool reference)
{
    Playback p(12);
    p.channels = 4;
    p.blockSize = scene.blockSize;
    build(p, scene);
    constexpr int64_t phaseLength = 2600;
    int64_t clock = 0;
    Sequence sequence;
    std::vector<std::vector<float>> out(4);
    std::vector<std::vector<float>> block(4, std::vector<float>(static_cast<size_t>(scene.blockSize)));
    std::vector<float*> pointers;
    for (auto& channel : block)
        pointers.push_back(channel.data());
    for (int phase = 0; phase < static_cast<int>(phases().size()); ++phase)
    {
        phases()[static_cast<size_t>(phase)].configure(p.instrument.settings());
        p.instrument.update();
        queuePhase(sequence, phase, clock);
        std::stable_sort(sequence.events.begin(), sequence.events.end(),
                         [](const auto& a, const auto& b) { return a.at < b.at; });
        for (int64_t end = clock + phaseLength; clock < end;)
        {
            const int length = static_cast<int>(std::min<int64_t>(scene.blockSize, end - clock));
            sequence.queueBlock(p.instrument, clock, length);
            if (reference)
                p.instrument.renderReference(pointers.data(), 4, length);
            else
                p.instrument.render(pointers.data(), 4, length);
            for (size_t c = 0; c < out.size(); ++c)
                out[c].insert(out[c].end(), block[c].begin(), block[c].begin() + length);
            clock += length;
        }
    }
    return out;
}
}  // namespace

TEST(RenderEquivalence, RunsMatchTheSampleBySampleRenderBitForBit)
{
    for (const auto quality : {InterpolationQuality::Low, InterpolationQuality::Mid, InterpolationQuality::High})
        for (const bool sixteenBit : {true, false})
            for (const int blockSize : {1, 64, 333, 512, 2048})
            {
                const Scene scene{quality, sixteenBit, blockSize};
                const std::string name = "quality " + std::to_string(static_cast<int>(quality))
                                         + (sixteenBit ? ", 16-bit" : ", f32") + ", blocks of "
                                         + std::to_string(blockSize);
                const auto runs = play(scene, false);
                const auto reference = play(scene, true);
                bool sounded = false;
                for (size_t c = 0; c < runs.size(); ++c)
                {
                    ASSERT_EQ(runs[c].size(), reference[c].size()) << name;
                    for (float sample : reference[c])
                        sounded = sounded || sample != 0.0f;
                    EXPECT_EQ(std::memcmp(runs[c].data(), reference[c].data(), runs[c].size() * sizeof(float)), 0)
                        << name << ", channel " << c;
                }
                EXPECT_TRUE(sounded) << name;
            }
}
