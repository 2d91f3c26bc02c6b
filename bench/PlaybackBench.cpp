// Voice rendering cost: nanoseconds per voice-sample while many voices sustain looped 16-bit
// zones, for each interpolation quality, mono and stereo, in memory (no streaming) and with no
// effects beyond those always on. The last argument selects the sample-by-sample reference
// render, so one run shows both paths side by side.
#include "PlaybackFixture.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace
{
constexpr int blockSize = 512;
constexpr size_t loopFrames = 8192;

void voicePlayback(benchmark::State& state)
{
    const auto quality = static_cast<InterpolationQuality>(state.range(0));
    const bool stereo = state.range(1) != 0;
    const auto voiceCount = static_cast<int>(state.range(2));
    const bool reference = state.range(3) != 0;

    playback::Playback p(voiceCount);
    QInstrument& instrument = p.instrument;
    instrument.settings().interpolation = quality;
    instrument.update();

    // A 16-bit looped sine, a little over 3 periods per 1000 frames so neighbouring frames differ.
    QZone& zone = p.addZone(p.group(), playback::constant(4, 0.0f));
    const int channels = stereo ? 2 : 1;
    zone.mono = !stereo;
    zone.sixteenBit = true;
    zone.samplesFloat.clear();
    zone.samples16.resize((loopFrames + 4) * static_cast<size_t>(channels));
    for (size_t i = 0; i < zone.samples16.size(); ++i)
        zone.samples16[i] = static_cast<int16_t>(20000.0 * std::sin(0.0197 * static_cast<double>(i)));
    zone.settings.end = loopFrames + 3;
    zone.settings.loopMode = LoopMode::Forward;
    zone.settings.loopStart = 0;
    zone.settings.loopEnd = loopFrames;
    p.refresh(p.group());

    // Keys over three octaves around the root give every voice its own fractional increment.
    for (int v = 0; v < voiceCount; ++v)
        p.noteOn(0, 42 + (v * 7) % 37, 100);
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

// quality (0 Low, 1 Mid, 2 High), stereo, voices, reference path
BENCHMARK(voicePlayback)
    ->ArgNames({"quality", "stereo", "voices", "reference"})
    ->ArgsProduct({{0, 1, 2}, {0, 1}, {32, 64, 256}, {1, 0}})
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
