// Voice rendering cost: nanoseconds per voice-sample while many voices sustain a looped 16-bit
// zone, for each interpolation quality, mono and stereo, with no effects beyond those always on.
// The voices are plain (the whole sound in memory), streaming (the default pool: the preload,
// then the buffers the streaming thread fills), gliding (a glide far longer than the benchmark)
// or bent by the LFO on the pitch. The last argument selects the sample-by-sample reference
// render, so one run shows both paths side by side.
#include "LoopedSine.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace
{
constexpr int blockSize = 512;

enum class Kind
{
    Plain,
    Streaming,
    Gliding,
    LfoOnPitch,
};

// The looped sine with a 1 s release, its preload loaded when it streams.
QZone& addLoopedSine(QInstrument& instrument, QGroup& group, bool stereo, bool streaming)
{
    auto zone = benchsound::loopedSine(instrument, stereo, streaming);
    zone->settings.release = 1.0f;
    if (streaming)
        zone->loadPreload();
    return *group.addZone(std::move(zone), instrument.sampleRate());
}

void voicePlayback(benchmark::State& state)
{
    const auto quality = static_cast<InterpolationQuality>(state.range(0));
    const bool stereo = state.range(1) != 0;
    const auto voiceCount = static_cast<int>(state.range(2));
    const bool reference = state.range(3) != 0;
    const auto kind = static_cast<Kind>(state.range(4));

    playback::Playback p(voiceCount, kind == Kind::Streaming);
    QInstrument& instrument = p.instrument;
    // Offline, so that no buffer plays before it is filled: the streaming voices play their frames.
    instrument.setNonRealtime(true);
    QInstrumentSettings& s = instrument.settings();
    s.interpolation = quality;
    if (kind == Kind::LfoOnPitch)
    {
        s.lfoTarget = LfoTarget::Pitch;
        s.lfoDepthSource = LfoDepthSource::None;
        s.lfoDepth = 0.5f;
        s.lfoRate = 5.0f;
    }
    if (kind == Kind::Gliding)
    {
        s.playMode = PlayMode::Mono;
        s.glideTime = 600000.0f;  // ten minutes
    }
    instrument.update();
    QZone& zone = addLoopedSine(instrument, p.group(), stereo, kind == Kind::Streaming);

    // Keys over three octaves around the root give every voice its own fractional increment.
    for (int v = 0; v < voiceCount; ++v)
    {
        const int key = 42 + (v * 7) % 37;
        if (kind == Kind::Gliding)
            instrument.voiceAt(v)->start(&zone, key, 100, 0);  // a mono pool would keep one voice
        else
            p.noteOn(0, key, 100);
    }
    p.render(blockSize);
    if (p.activeVoices() != voiceCount)
    {
        state.SkipWithError("not every voice is sounding");
        return;
    }

    std::vector<float> left(blockSize);
    std::vector<float> right(blockSize);
    float* outputs[] = {left.data(), right.data()};
    for (auto _ : state)
    {
        if (reference)
            instrument.renderReference(outputs, 2, blockSize);
        else
            instrument.render(outputs, 2, blockSize);
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }
    state.SetItemsProcessed(state.iterations() * voiceCount * blockSize);
    state.counters["ns_per_voice_sample"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * voiceCount * blockSize,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
}  // namespace

// quality (0 Low, 1 Mid, 2 High), stereo, voices, reference path, kind (0 plain, 1 streaming,
// 2 gliding, 3 LFO on pitch)
BENCHMARK(voicePlayback)
    ->ArgNames({"quality", "stereo", "voices", "reference", "kind"})
    ->ArgsProduct({{0, 1, 2}, {0, 1}, {32, 64, 256}, {1, 0}, {0}})
    ->ArgsProduct({{2}, {0, 1}, {32, 64, 256}, {1, 0}, {1, 2, 3}})
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
