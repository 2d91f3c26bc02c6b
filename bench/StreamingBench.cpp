// Disk streaming under real-time pacing: many voices stream long 16-bit stereo sounds while the
// render runs one 512-sample block per block duration, as a host at 44.1 kHz would call it.
// Counters: underruns (must stay 0), CPU time the streaming thread spent per second of audio,
// and the memory each streaming voice holds for its two buffers.
//
// The streaming thread is the one thread of the process besides this one; its CPU time comes
// from the kernel's per-thread run time (/proc/self/task/<id>/schedstat), so nothing on the
// audio path is timed.
#include "WavFixture.h"
#include "format/QInstrumentWriter.h"
#include "instrument/QInstrument.h"
#include "voice/QDSVoice.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace
{
constexpr int blockSize = 512;
constexpr double rate = 44100.0;
constexpr uint64_t soundFrames = 30 * 44100;  // 30 s
constexpr int soundCount = 8;                 // zones share these sounds; each voice plays its own key
constexpr int keyCount = 128;
constexpr int poolVoices = 256;       // the most voices a row plays
constexpr double audioSeconds = 4.0;  // preload, the first fills and two rounds of refills

// Written once, removed when the process ends.
const std::string& instrumentPath()
{
    static wavfixture::TempFolder folder;
    static const std::string path = []
    {
        QInstrumentDescription description;
        QInstrumentSettings& s = description.settings;
        s.voiceCount = s.requestedVoiceCount = poolVoices;  // default streaming settings otherwise
        QGroupSettings group;
        group.active = 1;
        QGroupDescription groupDescription{"Group", group, {}};
        std::vector<std::string> wavs;
        for (int sound = 0; sound < soundCount; ++sound)
        {
            wavfixture::WavSpec wavFormat;
            wavFormat.channels = 2;
            wavFormat.frames = soundFrames;
            wavFormat.sample = [sound](uint64_t frame, int channel) {
                return static_cast<int64_t>((frame * (7 + sound) + static_cast<uint64_t>(channel) * 311) % 30000)
                       - 15000;
            };
            const std::string name = "long" + std::to_string(sound) + ".wav";
            wavs.push_back(name);
            folder.write(name, wavFormat);
        }
        for (int key = 0; key < keyCount; ++key)
        {
            QZoneSettings zone{};
            zone.keyLow = zone.keyHigh = zone.rootKey = key;
            zone.velocityLow = 0;
            zone.velocityHigh = 127;
            zone.end = soundFrames - 1;
            zone.loopEnd = soundFrames - 1;
            const std::string& name = wavs[static_cast<size_t>(key % soundCount)];
            groupDescription.zones.push_back({name, folder.file(name).string(), zone});
        }
        description.groups.push_back(std::move(groupDescription));
        const std::string file = folder.file("long.qse").string();
        std::string error;
        if (!writeInstrument(description, file, false, error))
            return std::string();
        return file;
    }();
    return path;
}

// Nanoseconds every thread of the process but this one has run.
uint64_t otherThreadsRunNs()
{
    const std::string self = std::to_string(gettid());
    uint64_t total = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
    {
        if (task.path().filename().string() == self)
            continue;
        std::ifstream stat(task.path() / "schedstat");
        uint64_t runNs = 0;
        if (stat >> runNs)
            total += runNs;
    }
    return total;
}

void streamingVoices(benchmark::State& state)
{
    const auto voices = static_cast<int>(state.range(0));
    const std::string& path = instrumentPath();
    if (path.empty())
    {
        state.SkipWithError("could not write the instrument");
        return;
    }
    QInstrument instrument;
    instrument.setSuspended(true);
    if (!instrument.loadFile(path))
    {
        state.SkipWithError("could not load the instrument");
        return;
    }
    instrument.setSuspended(false);
    const auto* voice = dynamic_cast<const QDSVoice*>(instrument.voiceAt(0));
    if (voice == nullptr)
    {
        state.SkipWithError("the pool does not stream");
        return;
    }

    std::vector<float> left(blockSize);
    std::vector<float> right(blockSize);
    float* outputs[] = {left.data(), right.data()};
    const auto blocks = static_cast<int>(audioSeconds * rate / blockSize);
    const auto blockDuration = std::chrono::duration<double>(blockSize / rate);
    double slowestBlockMs = 0.0;
    uint64_t streamingNs = 0;

    for (auto _ : state)
    {
        // Spread over the keys so the voices play different zones, and so different sounds (above
        // 128 voices two voices share each key).
        for (int n = 0; n < voices; ++n)
            instrument.queueMidi(0x90, 0, n * keyCount / voices, 100, 0);
        const uint64_t before = otherThreadsRunNs();
        for (int block = 0; block < blocks; ++block)
        {
            const auto start = std::chrono::steady_clock::now();
            instrument.render(outputs, 2, blockSize);
            const auto took = std::chrono::steady_clock::now() - start;
            slowestBlockMs = std::max(slowestBlockMs, std::chrono::duration<double, std::milli>(took).count());
            if (took < blockDuration)
                std::this_thread::sleep_for(blockDuration - took);
        }
        streamingNs += otherThreadsRunNs() - before;
        for (int n = 0; n < voices; ++n)
            instrument.queueMidi(0x80, 0, n * keyCount / voices, 0, 0);
        instrument.queueMidi(0xB0, 0, 120, 0, 0);  // all sound off between iterations
        instrument.render(outputs, 2, blockSize);
    }

    const double seconds = audioSeconds * static_cast<double>(state.iterations());
    state.counters["underruns"] = static_cast<double>(instrument.underrunCount());
    state.counters["streamingCpuMsPerAudioS"] = static_cast<double>(streamingNs) / 1.0e6 / seconds;
    state.counters["slowestBlockMs"] = slowestBlockMs;
    state.counters["bytesPerVoice"] = 2.0 * voice->bufferFrames() * 2.0 * sizeof(int16_t);
    state.counters["voices"] = voices;
}
}  // namespace

BENCHMARK(streamingVoices)->Arg(64)->Arg(128)->Arg(256)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
