// Time from choosing an SFZ file or a SoundFont preset to the first block that sounds, through the
// processor: cold (imported now), warm (found in the cache of imports) and, beside them, the same
// instrument opened as a .qse file. For FluidR3_GM's piano (Debian's fluid-soundfont-gm) and an
// SFZ file of 500 regions, each its own WAV. Then the longest the message thread is kept busy by
// any one thing while every preset of a bank imports on the loader thread.
#include "CTLN.h"
#include "ImportCache.h"
#include "InstrumentSource.h"
#include "PluginSettings.h"
#include "SourceImport.h"
#include "WavFixture.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <fstream>

namespace juce
{
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
}  // namespace juce

namespace
{
namespace fs = std::filesystem;
constexpr int blockSize = 512;
const char* const fluidR3 = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
const char* const timGm6mb = "/usr/share/sounds/sf2/TimGM6mb.sf2";
constexpr int sfzKeys = 125, sfzLayers = 4;  // 500 regions

wavfixture::TempFolder& scratch()
{
    static wavfixture::TempFolder folder;
    return folder;
}

fs::path instruments()
{
    return scratch().path() / "instruments";
}

// The SFZ file: 125 keys of four velocity layers, each region a half-second WAV of its own.
void writeSfz(const fs::path& folder)
{
    fs::create_directories(folder / "samples");
    std::ofstream sfz(folder / "Layers.sfz");
    for (int key = 0; key < sfzKeys; ++key)
        for (int layer = 0; layer < sfzLayers; ++layer)
        {
            const auto name = "k" + std::to_string(key) + "v" + std::to_string(layer) + ".wav";
            wavfixture::WavSpec sound;
            sound.channels = 1;
            sound.frames = 22050;
            sound.sample = [key, layer](uint64_t frame, int)
            { return static_cast<int64_t>(3000.0 * (layer + 1) * std::sin(0.002 * (key + 1) * frame)); };
            wavfixture::writeFile(folder / "samples" / name, wavfixture::buildWav(sound));
            sfz << "<region> sample=samples/" << name << " key=" << key << " lovel=" << layer * 32
                << " hivel=" << layer * 32 + 31 << "\n";
        }
}

// The same instruments as .qse files, made by the same importers.
void writeQse(const fs::path& source, std::optional<SourceImport::Preset> preset, const fs::path& target)
{
    SourceImport::Imported imported;
    std::string error;
    if (!SourceImport::read(source, preset, imported, error)
        || !writeInstrument(imported.description, target.string(), imported.embed, error))
    {
        std::fprintf(stderr, "import_bench: %s\n", error.c_str());
        std::abort();
    }
}

void waitIdle(CTLN& processor)
{
    while (processor.loaderPool.getNumJobs() > 0 || processor.loadInProgress)
        if (!juce::dispatchNextMessageOnSystemQueue(true))
            juce::Thread::sleep(1);
    while (juce::dispatchNextMessageOnSystemQueue(true))
    {
    }
}

// Chooses the instrument and plays key 60 block after block until the chosen one sounds (the one
// before plays on while it imports): the milliseconds.
double timeToFirstSound(CTLN& processor, const juce::String& key)
{
    juce::AudioBuffer<float> block(32, blockSize);
    const double started = juce::Time::getMillisecondCounterHiRes();
    processor.loadInstrument(-1, key, {}, false);
    for (;;)
    {
        juce::MidiBuffer midi;
        const bool chosenPlays = processor.currentInstrument().path == key;
        if (chosenPlays)
            midi.addEvent(juce::MidiMessage::noteOn(1, 60, (juce::uint8)100), 0);
        processor.processBlock(block, midi);
        if (chosenPlays && block.getMagnitude(0, 0, blockSize) > 0.0f)
            break;
        juce::dispatchNextMessageOnSystemQueue(true);
    }
    const double elapsed = juce::Time::getMillisecondCounterHiRes() - started;
    juce::MidiBuffer off;
    off.addEvent(juce::MidiMessage::allNotesOff(1), 0);
    processor.processBlock(block, off);
    waitIdle(processor);
    return elapsed;
}

enum class Way
{
    qse,
    cold,
    warm
};

void firstSound(benchmark::State& state, juce::String key, juce::String qse, Way way)
{
    CTLN processor;
    processor.prepareToPlay(44100.0, blockSize);
    waitIdle(processor);
    const auto chosen = way == Way::qse ? qse : key;
    for (auto _ : state)
    {
        // Something else plays first, as when a musician moves from one instrument to another.
        processor.loadInstrument(-1, (instruments() / "Other.qse").string(), {}, false);
        waitIdle(processor);
        if (way == Way::cold)
            ImportCache::defaultFolder().deleteRecursively();
        else if (way == Way::warm)
            ImportCache(ImportCache::defaultFolder(), ImportCache::defaultBoundBytes)
                .instrumentFor(InstrumentSource::fromKey(key), {}, *std::make_unique<ImportCache::Entry>(),
                               *std::make_unique<juce::String>());
        state.SetIterationTime(timeToFirstSound(processor, chosen) / 1000.0);
    }
}

// A bank's presets as the instrument folder's scan lists them: from the header chunks alone.
void listPresets(benchmark::State& state, const char* bank)
{
    std::vector<SourceImport::PresetName> presets;
    for (auto _ : state)
    {
        std::string error;
        if (!SourceImport::listPresets(bank, presets, error))
            state.SkipWithError(error.c_str());
    }
    state.counters["presets"] = static_cast<double>(presets.size());
    state.counters["bankBytes"] = static_cast<double>(fs::file_size(bank));
}

// Every preset of the bank imported cold, one after another, while this thread turns the message
// loop: the longest any one turn of the loop took, and the time of the whole bank.
void wholeBankStall(benchmark::State& state)
{
    CTLN processor;
    processor.prepareToPlay(44100.0, blockSize);
    waitIdle(processor);
    std::vector<SourceImport::PresetName> presets;
    std::string error;
    SourceImport::listPresets(timGm6mb, presets, error);
    double longest = 0.0;
    for (auto _ : state)
    {
        ImportCache::defaultFolder().deleteRecursively();
        const double started = juce::Time::getMillisecondCounterHiRes();
        for (const auto& preset : presets)
        {
            processor.loadInstrument(-1, InstrumentSource::keyOf(timGm6mb, preset.bank, preset.program), {}, false);
            while (processor.loaderPool.getNumJobs() > 0 || processor.loadInProgress)
            {
                const double before = juce::Time::getMillisecondCounterHiRes();
                if (!juce::dispatchNextMessageOnSystemQueue(true))
                    juce::Thread::sleep(1);
                else
                    longest = std::max(longest, juce::Time::getMillisecondCounterHiRes() - before);
            }
        }
        state.SetIterationTime((juce::Time::getMillisecondCounterHiRes() - started) / 1000.0);
    }
    state.counters["presets"] = static_cast<double>(presets.size());
    state.counters["longestStallMs"] = longest;
}
}  // namespace

int main(int argc, char** argv)
{
    // A private home: the settings file, the instrument folder and the cache of imports live there.
    const auto home = scratch().path() / "home";
    std::filesystem::create_directories(home);
    setenv("HOME", home.c_str(), 1);
    unsetenv("XDG_CACHE_HOME");
    unsetenv("XDG_CONFIG_HOME");
    const juce::ScopedJuceInitialiser_GUI juce;

    const auto folder = instruments();
    fs::create_directories(folder);
    writeSfz(folder);
    writeQse(fluidR3, SourceImport::Preset{0, 0}, folder / "Piano.qse");
    writeQse(folder / "Layers.sfz", std::nullopt, folder / "Layers.qse");
    writeQse(timGm6mb, SourceImport::Preset{0, 19}, folder / "Other.qse");
    {
        juce::PropertiesFile settings(PluginSettings::file(), PluginSettings::options());
        settings.setValue(PluginSettings::instrumentFolderKey(), juce::String(folder.string()));
        settings.save();
    }

    const auto piano = InstrumentSource::keyOf(fluidR3, 0, 0);
    const juce::String sfz((folder / "Layers.sfz").string());
    const juce::String pianoQse((folder / "Piano.qse").string()), sfzQse((folder / "Layers.qse").string());
    for (const auto& [name, way] : {std::pair{"qse", Way::qse}, {"cold", Way::cold}, {"warm", Way::warm}})
    {
        benchmark::RegisterBenchmark((std::string("firstSound/FluidR3Piano/") + name).c_str(), firstSound, piano,
                                     pianoQse, way)
            ->UseManualTime()
            ->Iterations(5)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("firstSound/Sfz500Regions/") + name).c_str(), firstSound, sfz, sfzQse,
                                     way)
            ->UseManualTime()
            ->Iterations(5)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("listPresets/FluidR3_GM", listPresets, fluidR3)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("wholeBankImport/TimGM6mb", wholeBankStall)
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
