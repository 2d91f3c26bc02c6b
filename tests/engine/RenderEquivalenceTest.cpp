// The run-based render against the sample-by-sample reference, which defines what the voices
// play: two identical instruments play a busy scene, one through render and one through
// renderReference. The difference must stay within the bounds below, and every voice must start
// and end on the same sample as in the reference or one sample apart.
#include "PlaybackFixture.h"
#include "sound/QMemorySoundFile.h"
#include "voice/QVoiceLoop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
// The accuracy render keeps against renderReference, on every output channel of a scene: the
// peak of the difference stays below -80 dBFS and its RMS below -100 dBFS. Anything above is a
// failure, whatever its cause.
constexpr double peakDifferenceBound = 1.0e-4;  // -80 dBFS
constexpr double rmsDifferenceBound = 1.0e-5;   // -100 dBFS
// A voice starts and ends on the sample the reference starts and ends it on, or one apart.
constexpr int64_t voiceTimingSlack = 1;

constexpr int channels = 4;
constexpr int voiceCount = 12;  // few voices for many notes, so notes steal
constexpr int32_t streamBufferFrames = 256;
constexpr int64_t phaseLength = 2600;

struct Scene
{
    InterpolationQuality quality;
    bool sixteenBit;
    bool streaming;
};

std::string describe(const Scene& scene)
{
    return "quality " + std::to_string(static_cast<int>(scene.quality)) + (scene.sixteenBit ? ", 16-bit" : ", f32")
           + (scene.streaming ? ", streaming" : ", in memory");
}

// A sound of the scene's format: stereo when asked (the right channel a different wave, so a
// swapped or shared channel shows), 16-bit or f32.
std::shared_ptr<QSoundData> soundOf(const std::vector<float>& mono, bool stereo, bool sixteenBit, int32_t rate)
{
    auto data = std::make_shared<QSoundData>();
    data->sampleRate = rate;
    data->channels = stereo ? 2 : 1;
    std::vector<float> interleaved;
    for (size_t i = 0; i < mono.size(); ++i)
    {
        interleaved.push_back(mono[i]);
        if (stereo)
            interleaved.push_back(0.7f * mono[(i * 3) % mono.size()]);
    }
    if (sixteenBit)
        for (float sample : interleaved)
            data->samples16.push_back(static_cast<int16_t>(std::lround(sample * 32767.0f)));
    else
        data->samplesFloat = std::move(interleaved);
    return data;
}

struct ZoneRecipe
{
    std::vector<float> frames;  // mono; the zone plays them to the last one
    bool stereo;
    int keyLow;
    int keyHigh;
    int32_t rate;
    LoopMode loop;
    uint64_t loopEnd;  // a Forward loop from frame 0
    std::function<void(QZoneSettings&)> shape;
};

// Adds a zone read the way a loaded instrument reads it: the whole sound in memory, or its
// preload with the rest streamed.
void addZone(QInstrument& instrument, QGroup& group, const Scene& scene, const ZoneRecipe& recipe)
{
    auto sound = std::make_unique<QMemorySoundFile>(
        soundOf(recipe.frames, recipe.stereo, scene.sixteenBit, recipe.rate), "sound");
    auto zone = QZone::create(&instrument, std::move(sound), "", nullptr, 0, scene.streaming, scene.sixteenBit,
                              streamBufferFrames);
    ASSERT_TRUE(zone->loaded);
    QZoneSettings& z = zone->settings;
    z.keyLow = recipe.keyLow;
    z.keyHigh = recipe.keyHigh;
    z.velocityLow = 0;
    z.velocityHigh = 127;
    z.rootKey = 60;
    z.release = 1.0f;
    z.loopMode = recipe.loop;
    z.loopStart = 0;
    z.loopEnd = recipe.loop == LoopMode::Forward ? recipe.loopEnd : recipe.frames.size() - 1;
    recipe.shape(z);
    if (scene.streaming)
        zone->loadPreload();  // the preload follows the loop
    group.addZone(std::move(zone), instrument.sampleRate());
}

// Zones of both layouts and every loop kind, with attack, decay and release, on two outputs and
// two groups, so notes steal, glide, bend and release across all of them.
void build(QInstrument& instrument, const Scene& scene)
{
    QInstrumentSettings& s = instrument.settings();
    s.requestedVoiceCount = voiceCount;
    s.requestedDiskStreaming = scene.streaming ? 1 : 0;
    s.requestedSixteenBitStorage = scene.sixteenBit ? 1 : 0;
    s.requestedStreamBufferFrames = streamBufferFrames;
    instrument.applyVoiceSettings();
    instrument.allocateVoices();
    instrument.setNonRealtime(true);  // streaming voices wait for their fills: both renders repeat
    s.interpolation = scene.quality;
    s.filterType = FilterType::LowPass;
    s.filterCutoff = 0.35f;
    s.reverb = 0.25f;
    s.lfoRate = 7.0f;
    s.lfoWave = LfoWave::Sin;
    s.glideTime = 15.0f;
    s.clip = 1;
    instrument.update();

    const auto looped = [](double period, int periods)
    { return playback::sine(period, static_cast<size_t>(period * periods) + 3); };
    QGroup& main = *instrument.groupAt(0);
    addZone(instrument, main, scene,
            {looped(37.3, 30), false, 0, 63, playback::rate, LoopMode::Forward, 1119,
             [](QZoneSettings& z)
             {
                 z.attack = 3.0f;
                 z.decay = 20.0f;
                 z.sustain = -9.0f;
                 z.release = 30.0f;
             }});
    addZone(instrument, main, scene,
            {looped(23.9, 40), true, 40, 127, 48000, LoopMode::Forward, 956,
             [](QZoneSettings& z)
             {
                 z.pan = -0.4f;
                 z.release = 12.0f;
             }});
    instrument.updateGroup(&main);

    QGroup* shots = instrument.addGroup("Shots");
    instrument.activateGroup(shots);
    shots->settings.output = 1;
    addZone(instrument, *shots, scene,
            {playback::sine(11.7, 2500), true, 30, 90, 22050, LoopMode::OneShot, 0, [](QZoneSettings&) {}});
    addZone(instrument, *shots, scene,
            {playback::sine(61.0, 1800), false, 50, 70, playback::rate, LoopMode::None, 0, [](QZoneSettings&) {}});
    instrument.updateGroup(shots);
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

// What a render of the scene gives: every output channel, and each voice's activity after each
// block (after every sample for blocks of one).
struct Recording
{
    std::vector<std::vector<float>> out = std::vector<std::vector<float>>(channels);
    std::vector<int64_t> blockEnds;              // the last sample of each block
    std::vector<std::vector<uint8_t>> activity;  // per block, per voice
};

Recording play(const Scene& scene, int blockSize, bool reference)
{
    QInstrument instrument;
    build(instrument, scene);
    Sequence sequence;
    Recording recording;
    std::vector<std::vector<float>> block(channels, std::vector<float>(static_cast<size_t>(blockSize)));
    std::vector<float*> pointers;
    for (auto& channel : block)
        pointers.push_back(channel.data());
    int64_t clock = 0;
    for (int phase = 0; phase < static_cast<int>(phases().size()); ++phase)
    {
        phases()[static_cast<size_t>(phase)].configure(instrument.settings());
        instrument.update();
        queuePhase(sequence, phase, clock);
        std::stable_sort(sequence.events.begin(), sequence.events.end(),
                         [](const auto& a, const auto& b) { return a.at < b.at; });
        for (int64_t end = clock + phaseLength; clock < end;)
        {
            const int length = static_cast<int>(std::min<int64_t>(blockSize, end - clock));
            sequence.queueBlock(instrument, clock, length);
            if (reference)
                instrument.renderReference(pointers.data(), channels, length);
            else
                instrument.render(pointers.data(), channels, length);
            for (size_t c = 0; c < recording.out.size(); ++c)
                recording.out[c].insert(recording.out[c].end(), block[c].begin(), block[c].begin() + length);
            clock += length;
            recording.blockEnds.push_back(clock - 1);
            std::vector<uint8_t>& active = recording.activity.emplace_back();
            for (int v = 0; v < instrument.voiceCount(); ++v)
                active.push_back(instrument.voiceAt(v)->isActive() ? 1 : 0);
        }
    }
    return recording;
}

struct Difference
{
    double peak = 0.0;
    double rms = 0.0;
};

Difference difference(const std::vector<float>& a, const std::vector<float>& b)
{
    Difference d;
    double sum = 0.0;
    for (size_t i = 0; i < a.size(); ++i)
    {
        const double delta = static_cast<double>(a[i]) - static_cast<double>(b[i]);
        d.peak = std::max(d.peak, std::fabs(delta));
        sum += delta * delta;
    }
    d.rms = a.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(a.size()));
    return d;
}

double dbfs(double level)
{
    return 20.0 * std::log10(std::max(level, 1.0e-12));
}

// The reference renders sample by sample whatever the block size, so one render in blocks of one
// gives its output and every voice's activity after every sample.
void expectMatchesReference(const Scene& scene, const Recording& reference, int blockSize)
{
    const std::string name = describe(scene) + ", blocks of " + std::to_string(blockSize);
    const Recording runs = play(scene, blockSize, false);
    for (size_t c = 0; c < runs.out.size(); ++c)
    {
        ASSERT_EQ(runs.out[c].size(), reference.out[c].size()) << name;
        const Difference d = difference(runs.out[c], reference.out[c]);
        EXPECT_LT(d.peak, peakDifferenceBound)
            << name << ", channel " << c << ": peak difference " << dbfs(d.peak) << " dBFS";
        EXPECT_LT(d.rms, rmsDifferenceBound)
            << name << ", channel " << c << ": RMS difference " << dbfs(d.rms) << " dBFS";
    }

    // At the end of each block every voice is sounding or silent as in the reference at that
    // sample, or at a sample at most the slack away: it started or ended within the slack.
    const auto samples = static_cast<int64_t>(reference.activity.size());
    int mismatches = 0;
    for (size_t b = 0; b < runs.blockEnds.size() && mismatches < 5; ++b)
    {
        const int64_t at = runs.blockEnds[b];
        for (size_t v = 0; v < runs.activity[b].size(); ++v)
        {
            bool near = false;
            for (int64_t t = std::max<int64_t>(at - voiceTimingSlack, 0);
                 t <= std::min(at + voiceTimingSlack, samples - 1); ++t)
                near = near || reference.activity[static_cast<size_t>(t)][v] == runs.activity[b][v];
            if (!near)
            {
                ++mismatches;
                ADD_FAILURE() << name << ": voice " << v << (runs.activity[b][v] != 0 ? " sounds" : " is silent")
                              << " after sample " << at << ", more than " << voiceTimingSlack
                              << " sample from the reference";
            }
        }
    }
}

void expectScenesMatch(bool streaming)
{
    for (const auto quality : {InterpolationQuality::Low, InterpolationQuality::Mid, InterpolationQuality::High})
        for (const bool sixteenBit : {true, false})
        {
            const Scene scene{quality, sixteenBit, streaming};
            const Recording reference = play(scene, 1, true);
            bool sounded = false;
            for (const auto& channel : reference.out)
                for (float sample : channel)
                    sounded = sounded || sample != 0.0f;
            EXPECT_TRUE(sounded) << describe(scene);
            for (const int blockSize : {1, 64, 333, 4096})
                expectMatchesReference(scene, reference, blockSize);
        }
}
}  // namespace

TEST(RenderEquivalence, RunsMatchTheSampleBySampleRenderInMemory)
{
    expectScenesMatch(false);
}

TEST(RenderEquivalence, RunsMatchTheSampleBySampleRenderWhileStreaming)
{
    expectScenesMatch(true);
}

TEST(RenderEquivalence, TheKernelsOfEitherInstructionSetRenderTheSameBits)
{
    if (QVoiceLoop::kernelsAvx2() == nullptr || !QVoiceLoop::useKernels(QVoiceLoop::kernelsAvx2()))
        GTEST_SKIP() << "this build or processor has no AVX2 kernels";
    QVoiceLoop::useKernels(QVoiceLoop::kernelsSse2());
    for (const bool streaming : {false, true})
        for (const auto quality : {InterpolationQuality::Low, InterpolationQuality::Mid, InterpolationQuality::High})
            for (const bool sixteenBit : {true, false})
            {
                const Scene scene{quality, sixteenBit, streaming};
                ASSERT_TRUE(QVoiceLoop::useKernels(QVoiceLoop::kernelsSse2()));
                const Recording sse2 = play(scene, 333, false);
                ASSERT_TRUE(QVoiceLoop::useKernels(QVoiceLoop::kernelsAvx2()));
                const Recording avx2 = play(scene, 333, false);
                for (size_t c = 0; c < sse2.out.size(); ++c)
                    EXPECT_TRUE(sse2.out[c] == avx2.out[c]) << describe(scene) << ", channel " << c;
            }
    QVoiceLoop::useKernels(nullptr);
}
