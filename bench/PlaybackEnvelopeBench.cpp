// Voice rendering cost while the envelopes move, as they do in real instruments: nanoseconds per
// voice-sample, at High quality, mono and stereo, on the sample-by-sample reference path and on
// the voice loop (the last argument, as in PlaybackBench.cpp).
//
// decaying: a looped 16-bit sine zone shaped like an imported piano (5 ms attack, an 8 s decay
// toward -30 dB, released over 1 s). The voices restart every 128 blocks (1.5 s) with the timer
// paused, so the benchmark always plays them in their decay.
// releasing: the same sine held at full level and released over 4 s. Every block, a sixty-fourth
// of the voices starts again and the ones started two blocks earlier are released, so nearly all
// voices are in their release and the count stays constant; these starts and releases are timed
// with the render, as a passage of short notes would be.
// piano: FluidR3_GM's Yamaha Grand Piano (preset 0:0) imported by the SoundFont importer, its
// voices restarted like the decaying ones; only built where the importer is, and skipped when the
// bank is not installed.
#include "LoopedSine.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#ifdef TESSALINE_BENCH_HAS_SF2_IMPORT
#include "Sf2File.h"
#include "Sf2Import.h"
#include "format/QInstrumentWriter.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#endif

namespace
{
constexpr int blockSize = 512;
constexpr int velocity = 100;
// Blocks between restarts of decaying voices: 1.5 s, far less than their decay lasts.
constexpr int64_t restartBlocks = 128;
// Releasing voices: each starts again every cycle and is released two blocks after it started.
constexpr int64_t cycleBlocks = 64;
constexpr int64_t heldBlocks = 2;

struct Envelope
{
    float attack = 0.0f;
    float decay = 0.0f;
    float sustain = 0.0f;
    float release = 0.0f;
};

// The looped sine with the envelope given.
QZone& addLoopedSine(QInstrument& instrument, QGroup& group, bool stereo, const Envelope& envelope)
{
    auto zone = benchsound::loopedSine(instrument, stereo, false);
    QZoneSettings& z = zone->settings;
    z.attack = envelope.attack;
    z.decay = envelope.decay;
    z.sustain = envelope.sustain;
    z.release = envelope.release;
    return *group.addZone(std::move(zone), instrument.sampleRate());
}

// What each voice of the pool plays: keys over three octaves around the root, as in
// PlaybackBench.cpp, so every voice has its own fractional increment.
struct Note
{
    QZone* zone = nullptr;
    int key = 60;
};

int keyOf(int voice)
{
    return 42 + (voice * 7) % 37;
}

// Starts every voice afresh on its note: from the zone's start, attacking.
void restart(QInstrument& instrument, const std::vector<Note>& notes, size_t first = 0, size_t step = 1)
{
    for (size_t v = first; v < notes.size(); v += step)
    {
        QVoice* voice = instrument.voiceAt(static_cast<int>(v));
        voice->stop();
        voice->start(notes[v].zone, notes[v].key, velocity, 0);
    }
}

// Null when every voice is in its decay: sounding, not released, its envelope strictly between
// its sustain and full level and lower than at the last look (levels holds those, -1 at first).
const char* decayProblem(const QInstrument& instrument, const std::vector<Note>& notes, std::vector<float>& levels)
{
    for (size_t v = 0; v < notes.size(); ++v)
    {
        const QVoice& voice = *instrument.voiceAt(static_cast<int>(v));
        if (!voice.isActive())
            return "a voice stopped";
        if (voice.isReleased())
            return "a voice is released";
        const float level = voice.envelope();
        if (!(level < 1.0f && level > voice.zone()->sustainGain))
            return "an envelope is not in its decay";
        if (levels[v] >= 0.0f && !(level < levels[v]))
            return "an envelope rests";
        levels[v] = level;
    }
    return nullptr;
}

void renderBlock(QInstrument& instrument, bool reference, float* const* outputs)
{
    if (reference)
        instrument.renderReference(outputs, 2, blockSize);
    else
        instrument.render(outputs, 2, blockSize);
    benchmark::DoNotOptimize(outputs[0]);
    benchmark::DoNotOptimize(outputs[1]);
}

void reportRate(benchmark::State& state, int voiceCount)
{
    state.SetItemsProcessed(state.iterations() * voiceCount * blockSize);
    state.counters["ns_per_voice_sample"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * voiceCount * blockSize,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Starts the notes afresh and plays them a few blocks, past their attack, into their decay;
// the levels are then those of the look that follows.
const char* startDecay(QInstrument& instrument, const std::vector<Note>& notes, std::vector<float>& levels,
                       bool reference, float* const* outputs)
{
    restart(instrument, notes);
    for (int i = 0; i < 4; ++i)
        renderBlock(instrument, reference, outputs);
    std::fill(levels.begin(), levels.end(), -1.0f);
    return decayProblem(instrument, notes, levels);
}

// Plays the notes in their decay, restarted every restartBlocks with the timer paused, after a
// look that they still decay.
void playDecaying(benchmark::State& state, QInstrument& instrument, const std::vector<Note>& notes, bool reference)
{
    std::vector<float> left(blockSize);
    std::vector<float> right(blockSize);
    float* outputs[] = {left.data(), right.data()};
    std::vector<float> levels(notes.size(), -1.0f);
    if (const char* problem = startDecay(instrument, notes, levels, reference, outputs))
    {
        state.SkipWithError(problem);
        return;
    }
    int64_t block = 0;
    for (auto _ : state)
    {
        if (++block % restartBlocks == 0)
        {
            state.PauseTiming();
            const char* problem = decayProblem(instrument, notes, levels);
            if (problem == nullptr)
                problem = startDecay(instrument, notes, levels, reference, outputs);
            state.ResumeTiming();
            if (problem != nullptr)
            {
                state.SkipWithError(problem);
                break;
            }
        }
        renderBlock(instrument, reference, outputs);
    }
    if (!state.error_occurred())
        if (const char* problem = decayProblem(instrument, notes, levels))
            state.SkipWithError(problem);
    reportRate(state, static_cast<int>(notes.size()));
}

// The looped sine with the envelope given, at High quality, and a note of it for every voice.
std::vector<Note> sineNotes(playback::Playback& p, bool stereo, const Envelope& envelope, int voiceCount)
{
    p.instrument.settings().interpolation = InterpolationQuality::High;
    p.instrument.update();
    QZone& zone = addLoopedSine(p.instrument, p.group(), stereo, envelope);
    std::vector<Note> notes;
    for (int v = 0; v < voiceCount; ++v)
        notes.push_back({&zone, keyOf(v)});
    return notes;
}

void decaying(benchmark::State& state)
{
    const bool stereo = state.range(0) != 0;
    const auto voiceCount = static_cast<int>(state.range(1));
    const bool reference = state.range(2) != 0;

    playback::Playback p(voiceCount);
    const std::vector<Note> notes = sineNotes(p, stereo, {5.0f, 8000.0f, -30.0f, 1000.0f}, voiceCount);
    playDecaying(state, p.instrument, notes, reference);
}

// Null when the voices play a release-heavy passage: all sounding, and at least nine in ten
// released.
const char* releaseProblem(const QInstrument& instrument, int voiceCount)
{
    int released = 0;
    for (int v = 0; v < voiceCount; ++v)
    {
        const QVoice& voice = *instrument.voiceAt(v);
        if (!voice.isActive())
            return "a voice stopped";
        released += voice.isReleased() ? 1 : 0;
    }
    return released * 10 >= voiceCount * 9 ? nullptr : "fewer than nine voices in ten are released";
}

void releasing(benchmark::State& state)
{
    const bool stereo = state.range(0) != 0;
    const auto voiceCount = static_cast<int>(state.range(1));
    const bool reference = state.range(2) != 0;

    playback::Playback p(voiceCount);
    QInstrument& instrument = p.instrument;
    const std::vector<Note> notes = sineNotes(p, stereo, {2.0f, 0.0f, 0.0f, 4000.0f}, voiceCount);

    std::vector<float> left(blockSize);
    std::vector<float> right(blockSize);
    float* outputs[] = {left.data(), right.data()};
    // Voice v starts when the block count modulo cycleBlocks is v modulo cycleBlocks.
    const auto step = static_cast<size_t>(cycleBlocks);
    int64_t block = 0;
    const auto playBlock = [&]
    {
        const auto phase = static_cast<size_t>(block % cycleBlocks);
        restart(instrument, notes, phase, step);
        const auto releasedPhase = static_cast<size_t>((block + cycleBlocks - heldBlocks) % cycleBlocks);
        for (size_t v = releasedPhase; v < notes.size(); v += step)
            instrument.voiceAt(static_cast<int>(v))->release();
        renderBlock(instrument, reference, outputs);
        ++block;
    };
    // One whole cycle first: every voice has started and been released once.
    restart(instrument, notes);
    for (int64_t i = 0; i < cycleBlocks + heldBlocks; ++i)
        playBlock();
    if (const char* problem = releaseProblem(instrument, voiceCount))
    {
        state.SkipWithError(problem);
        return;
    }
    for (auto _ : state)
    {
        playBlock();
        if (block % cycleBlocks == 0)
            if (const char* problem = releaseProblem(instrument, voiceCount))
            {
                state.SkipWithError(problem);
                break;
            }
    }
    reportRate(state, voiceCount);
}

#ifdef TESSALINE_BENCH_HAS_SF2_IMPORT
const char* const pianoBank = "/usr/share/sounds/sf2/FluidR3_GM.sf2";

// The piano imported once a process, as an embedded instrument file in the temporary folder;
// empty when the bank is missing or the import failed.
const std::string& pianoPath()
{
    static const std::string path = []() -> std::string
    {
        std::ifstream in(pianoBank, std::ios::binary);
        if (!in)
            return {};
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        Sf2File bank;
        std::string error;
        if (!bank.parse(std::move(bytes), error))
            return {};
        for (size_t i = 0; i < bank.presets().size(); ++i)
        {
            if (bank.presets()[i].bank != 0 || bank.presets()[i].program != 0)
                continue;
            QInstrumentDescription description;
            Sf2Import::Notes notes;
            if (!Sf2Import::describePreset(bank, i, description, notes, error))
                return {};
            const auto file = std::filesystem::temp_directory_path() / "tessaline-bench-piano.qse";
            if (!writeInstrument(description, file.string(), true, error))
                return {};
            return file.string();
        }
        return {};
    }();
    return path;
}

void piano(benchmark::State& state)
{
    const auto voiceCount = static_cast<int>(state.range(0));
    const bool reference = state.range(1) != 0;
    const std::string& path = pianoPath();
    if (path.empty())
    {
        state.SkipWithError("FluidR3_GM.sf2 is not installed or did not import");
        return;
    }
    QInstrument instrument;
    instrument.setSuspended(true);
    if (!instrument.loadFile(path))
    {
        state.SkipWithError("could not load the imported piano");
        return;
    }
    QInstrumentSettings& s = instrument.settings();
    s.requestedVoiceCount = voiceCount;
    s.interpolation = InterpolationQuality::High;
    instrument.applyVoiceSettings();
    instrument.allocateVoices();
    instrument.update();
    instrument.setSuspended(false);
    // What the load left queued (its sound-off for the old voices) is played before any note.
    std::vector<float> left(blockSize);
    std::vector<float> right(blockSize);
    float* outputs[] = {left.data(), right.data()};
    instrument.render(outputs, 2, blockSize);

    // Each voice plays one of the zones under its key at the velocity, in turn (a key whose
    // sound is a pair of mono zones gives each half to every other voice).
    std::vector<Note> notes;
    for (int v = 0; v < voiceCount; ++v)
    {
        const auto zones = instrument.groupAt(0)->zonesAt(keyOf(v), velocity);
        if (zones.empty())
        {
            state.SkipWithError("a key has no zone");
            return;
        }
        notes.push_back({zones[static_cast<size_t>(v) % zones.size()], keyOf(v)});
    }
    playDecaying(state, instrument, notes, reference);
}
#endif
}  // namespace

// stereo, voices, reference path
BENCHMARK(decaying)
    ->ArgNames({"stereo", "voices", "reference"})
    ->ArgsProduct({{0, 1}, {32, 64, 256}, {1, 0}})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(releasing)
    ->ArgNames({"stereo", "voices", "reference"})
    ->ArgsProduct({{0, 1}, {32, 64, 256}, {1, 0}})
    ->Unit(benchmark::kMicrosecond);
#ifdef TESSALINE_BENCH_HAS_SF2_IMPORT
// voices, reference path
BENCHMARK(piano)
    ->ArgNames({"voices", "reference"})
    ->ArgsProduct({{32, 64, 256}, {1, 0}})
    ->Unit(benchmark::kMicrosecond);
#endif
