// Time from a host's program change to the first block that sounds, through the processor: the
// request, the loader job reading a 100-zone streaming instrument (each zone's preload), the
// resumed processing and the first note's block.
#include "CTLN.h"
#include "PluginSettings.h"
#include "WavFixture.h"
#include "format/QInstrumentWriter.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>

namespace juce
{
// Declared by hand, since JUCE defines it in its events module but in no public header. Given
// true, it returns false as soon as nothing is waiting, which is what ends the draining loops.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
}  // namespace juce

namespace
{
constexpr int zoneCount = 100;
constexpr int blockSize = 512;

wavfixture::TempFolder& scratch()
{
    // Made on the first call and destroyed after main returns, so the instruments and the settings
    // outlast each processor that reads them.
    static wavfixture::TempFolder folder;
    return folder;
}

// A: one small zone. B: 100 zones of 3 s stereo 16-bit sounds, streaming (the default).
void writeInstruments(const std::filesystem::path& folder)
{
    std::filesystem::create_directories(folder);
    QInstrumentDescription b;
    b.name = "Hundred Zones";
    b.groups.push_back({"Main", {}, {}});
    for (int z = 0; z < zoneCount; ++z)
    {
        wavfixture::WavSpec sound;
        sound.frames = 3 * 44100;
        sound.sample = [z](uint64_t frame, int)
        { return static_cast<int64_t>(8000.0 * std::sin(0.01 * (z + 1) * frame)); };
        const auto name = "zone-" + std::to_string(z) + ".wav";
        wavfixture::writeFile(folder / name, wavfixture::buildWav(sound));

        QZoneDescription zone;
        zone.sampleName = name;
        zone.samplePath = (folder / name).string();
        zone.settings.rootKey = 60;
        zone.settings.keyLow = zone.settings.keyHigh = z;  // one key each; key 60 plays zone 60
        zone.settings.velocityHigh = 127;
        zone.settings.end = sound.frames - 1;
        zone.settings.loopEnd = sound.frames - 1;
        zone.settings.release = 100.0f;
        b.groups[0].zones.push_back(zone);
    }
    QInstrumentDescription a = b;
    a.name = "One Zone";
    // Only zone 0 stays, and it covers key 0 alone. Note 60 therefore finds no zone in A, so sound
    // in the timed loop of programChange has to come from B.
    a.groups[0].zones.resize(1);

    std::string error;
    if (!writeInstrument(a, (folder / "A.qse").string(), false, error)
        || !writeInstrument(b, (folder / "B.qse").string(), false, error))
        std::abort();
}

bool sounds(const juce::AudioBuffer<float>& block)
{
    return block.getMagnitude(0, 0, block.getNumSamples()) > 0.0f;
}

void waitIdle(CTLN& processor)
{
    // Callbacks posted to the message thread run only when this thread dispatches them, so waiting
    // without dispatching could hang. It sleeps only when the queue is empty; the second loop then
    // clears what the finished load left behind.
    while (processor.loaderPool.getNumJobs() > 0 || processor.loadInProgress)
        if (!juce::dispatchNextMessageOnSystemQueue(true))
            juce::Thread::sleep(1);
    while (juce::dispatchNextMessageOnSystemQueue(true))
    {
    }
}

void programChange(benchmark::State& state)
{
    CTLN processor;
    processor.prepareToPlay(44100.0, blockSize);
    waitIdle(processor);
    juce::AudioBuffer<float> block(32, blockSize);

    for (auto _ : state)
    {
        // Going back to A gives each iteration the same start, with B still to be loaded. The
        // clock starts after this load has settled.
        processor.setCurrentProgram(0);
        waitIdle(processor);

        const double started = juce::Time::getMillisecondCounterHiRes();
        processor.setCurrentProgram(1);
        for (;;)
        {
            // The note goes into each block anew, because one sent before B is ready finds nothing
            // to play. The loop does not sleep, so the result is as fine as one block's work.
            juce::MidiBuffer midi;
            midi.addEvent(juce::MidiMessage::noteOn(1, 60, (juce::uint8)100), 0);
            processor.processBlock(block, midi);
            if (sounds(block))
                break;
            // One message a turn lets the loader's callbacks run between blocks.
            juce::dispatchNextMessageOnSystemQueue(true);
        }
        state.SetIterationTime((juce::Time::getMillisecondCounterHiRes() - started) / 1000.0);

        juce::MidiBuffer off;
        off.addEvent(juce::MidiMessage::noteOff(1, 60), 0);
        processor.processBlock(block, off);
    }
    state.counters["zones"] = zoneCount;
}
}  // namespace

int main(int argc, char** argv)
{
    // A private home: the settings file names the instrument folder made here.
    const auto home = scratch().path() / "home";
    std::filesystem::create_directories(home);
    // Must come before PluginSettings::file() below is asked for its path.
    setenv("HOME", home.c_str(), 1);
    const juce::ScopedJuceInitialiser_GUI juce;

    const auto instruments = scratch().path() / "instruments";
    writeInstruments(instruments);
    {
        juce::PropertiesFile settings(PluginSettings::file(), PluginSettings::options());
        settings.setValue(PluginSettings::instrumentFolderKey(), juce::String(instruments.string()));
        settings.save();
    }

    // With manual time the report uses only what SetIterationTime was given, so the switch back to
    // A costs nothing. The count is fixed at 5.
    benchmark::RegisterBenchmark("programChangeToFirstSound/streaming", programChange)
        ->UseManualTime()
        ->Iterations(5)
        ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
