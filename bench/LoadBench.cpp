// How fast a zone takes a whole sound into memory, next to reading the same file's bytes.
//   load_bench [--keep-file] [benchmark options]
// The WAV (200 MB of 16-bit stereo) goes to $TESSALINE_BENCH_WAV or the temp folder and is
// removed at the end unless --keep-file is given (to compare with `cat FILE > /dev/null`).

#include "instrument/QZone.h"
#include "sound/QWaveFile.h"

#include "WavFixture.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr uint64_t benchFrames = 50'000'000;  // 200 MB at four bytes a frame

std::string benchPath()
{
    const char* chosen = std::getenv("TESSALINE_BENCH_WAV");
    return chosen != nullptr ? chosen : (std::filesystem::temp_directory_path() / "tessaline-load-bench.wav").string();
}

bool writeBenchWave(const std::string& path)
{
    wavfixture::WavSpec head;
    head.dataSizeField = benchFrames * 4;
    head.riffSizeField = 36 + benchFrames * 4;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    const wavfixture::Bytes header = wavfixture::buildWav(head);  // no frames: just the head
    bool written = std::fwrite(header.data(), 1, header.size(), file) == header.size();
    std::vector<int16_t> block(2 * 65536);
    for (uint64_t frame = 0; written && frame < benchFrames; frame += 65536)
    {
        for (size_t i = 0; i < block.size(); ++i)
            block[i] = static_cast<int16_t>((frame * 2 + i) * 7);
        const size_t samples = static_cast<size_t>(std::min<uint64_t>(65536, benchFrames - frame)) * 2;
        written = std::fwrite(block.data(), sizeof(int16_t), samples, file) == samples;
    }
    return std::fclose(file) == 0 && written;
}

void loadWhole(benchmark::State& state)
{
    const bool sixteenBit = state.range(0) != 0;
    for (auto _ : state)
    {
        auto zone =
            QZone::create(nullptr, std::make_unique<QWaveFile>(), benchPath(), nullptr, 0, false, sixteenBit, 44100);
        if (!zone->loaded || zone->framesHeld() != static_cast<int64_t>(benchFrames))
            state.SkipWithError("the bench file did not load");
        benchmark::DoNotOptimize(zone->samples16().data());
        benchmark::DoNotOptimize(zone->samplesFloat().data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * benchFrames * 4));
}
BENCHMARK(loadWhole)->Arg(1)->Arg(0)->ArgName("sixteenBit")->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: the same bytes read in 1 MiB pieces and thrown away, as cat does.
void readBytes(benchmark::State& state)
{
    std::vector<char> buffer(1 << 20);
    for (auto _ : state)
    {
        std::FILE* file = std::fopen(benchPath().c_str(), "rb");
        if (file == nullptr)
        {
            state.SkipWithError("the bench file is missing");
            break;
        }
        while (std::fread(buffer.data(), 1, buffer.size(), file) == buffer.size())
            benchmark::ClobberMemory();
        std::fclose(file);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * benchFrames * 4));
}
BENCHMARK(readBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

// The other floor: taking 200 MB of fresh, zeroed memory, which the kernel maps page by page.
void allocateOnly(benchmark::State& state)
{
    for (auto _ : state)
    {
        std::vector<int16_t> samples(benchFrames * 2);
        benchmark::DoNotOptimize(samples.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * benchFrames * 4));
}
BENCHMARK(allocateOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
}  // namespace

int main(int argc, char** argv)
{
    bool keepFile = false;
    std::vector<char*> arguments;
    for (int i = 0; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "--keep-file") == 0)
            keepFile = true;
        else
            arguments.push_back(argv[i]);
    }
    int count = static_cast<int>(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    if (!writeBenchWave(benchPath()))
    {
        std::fprintf(stderr, "cannot write %s\n", benchPath().c_str());
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!keepFile)
        std::filesystem::remove(benchPath());
    return 0;
}
