// Peak resident memory of several plug-in instances in one process, as a host holds them: each
// instance is a processor of its own, prepared at 44.1 kHz with 512-sample blocks on its default
// buses and loaded with an instrument file, then every instance renders on a thread of its own
// (one audio thread each) while six-note chords move across the keyboard every half second. At
// the end it prints the process's peak resident memory (VmHWM), the resident memory before the
// first instance was made (after JUCE's initialisation), and what each instance added on average.
//
//   instance_memory [--instances N] [--seconds S] [--paced] FILE.qse [FILE2.qse ...]
//
// With several files, instance i plays file i mod n. 1 instance and 4 s of audio by default,
// rendered as fast as possible (--paced: in real time, a block every block period). Linux only:
// reads /proc/self/status. Exits 1 when an instrument does not load, 2 on wrong arguments.
#include "CTLN.h"
#include "PluginSettings.h"
#include "WavFixture.h"
#include "voice/QVoice.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace juce
{
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
}  // namespace juce

namespace
{
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double rate = 44100.0;
constexpr int blockSize = 512;
constexpr int chordNotes = 6;
constexpr double chordSeconds = 0.5;

// A field of /proc/self/status in kB ("VmRSS", "VmHWM"), in MB; 0 when it cannot be read.
double statusMegabytes(const std::string& field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field + ":", 0) == 0)
            return std::atof(line.c_str() + field.size() + 1) / 1024.0;
    return 0.0;
}

struct Options
{
    int instances = 1;
    double seconds = 4.0;
    bool paced = false;
    std::vector<fs::path> files;
};

int usage(const char* message)
{
    std::fprintf(stderr,
                 "instance_memory: %s\n"
                 "usage: instance_memory [--instances N] [--seconds S] [--paced] FILE.qse [FILE2.qse ...]\n",
                 message);
    return 2;
}

bool readOptions(int argc, char** argv, Options& o, const char*& problem)
{
    for (int i = 1; i < argc; ++i)
    {
        const std::string argument = argv[i];
        if ((argument == "--instances" || argument == "--seconds") && i + 1 == argc)
        {
            problem = "an option lacks its value";
            return false;
        }
        if (argument == "--instances")
            o.instances = std::atoi(argv[++i]);
        else if (argument == "--seconds")
            o.seconds = std::atof(argv[++i]);
        else if (argument == "--paced")
            o.paced = true;
        else if (argument.rfind("--", 0) == 0)
        {
            problem = "unknown option";
            return false;
        }
        else
            o.files.push_back(fs::absolute(argument));
    }
    if (o.files.empty())
        problem = "no instrument file given";
    else if (o.instances < 1)
        problem = "--instances takes a number of 1 or more";
    else if (!(o.seconds > 0.0))
        problem = "--seconds takes a number above 0";
    else
        return true;
    return false;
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

// Chord c of instance i: six notes over two octaves from a root that walks the keyboard from 24 to
// 95 (each instance starting elsewhere), every note at a velocity of its own.
struct Chord
{
    int keys[chordNotes];
    int velocities[chordNotes];
};

Chord chordAt(int instance, int c)
{
    static constexpr int shape[chordNotes] = {0, 4, 7, 12, 16, 19};
    static constexpr int velocitySteps[] = {40, 127, 70, 100, 25, 115, 55, 90, 10};
    Chord chord{};
    const int root = 24 + (instance * 11 + c * 7) % 72;
    for (int n = 0; n < chordNotes; ++n)
    {
        chord.keys[n] = std::min(127, root + shape[n]);
        chord.velocities[n] =
            velocitySteps[static_cast<size_t>(instance + c * chordNotes + n) % std::size(velocitySteps)];
    }
    return chord;
}

struct AudioFigures
{
    uint64_t blocks = 0;
    int mostVoices = 0;  // the most voices sounding after any one block
    double renderMs = 0.0;
};

// A host's audio thread for one instance: waits for the start, then renders the blocks, the
// chord held until the next one starts (its notes then release, so their tails ring on under it).
void audioThread(CTLN& processor, int instance, uint64_t blockCount, bool paced, const std::atomic<bool>& start,
                 AudioFigures& figures)
{
    juce::AudioBuffer<float> block(processor.getTotalNumOutputChannels(), blockSize);
    juce::MidiBuffer midi;
    midi.ensureSize(256);
    const auto chordSamples = static_cast<int64_t>(chordSeconds * rate);
    const auto period = std::chrono::duration<double>(blockSize / rate);
    while (!start.load())
        std::this_thread::yield();
    const auto began = Clock::now();

    int held = -1;
    for (uint64_t b = 0; b < blockCount; ++b)
    {
        if (paced)
            std::this_thread::sleep_until(began + std::chrono::duration_cast<Clock::duration>(period * (double)b));
        midi.clear();
        const auto first = static_cast<int64_t>(b) * blockSize;
        const int c = static_cast<int>((first + blockSize - 1) / chordSamples);
        if (c != held)
        {
            const int offset = static_cast<int>(std::max<int64_t>(0, c * chordSamples - first));
            if (held >= 0)
                for (const int key : chordAt(instance, held).keys)
                    midi.addEvent(juce::MidiMessage::noteOff(1, key), offset);
            const auto chord = chordAt(instance, c);
            for (int n = 0; n < chordNotes; ++n)
                midi.addEvent(juce::MidiMessage::noteOn(1, chord.keys[n], (juce::uint8)chord.velocities[n]), offset);
            held = c;
        }
        const auto before = Clock::now();
        processor.processBlock(block, midi);
        figures.renderMs += std::chrono::duration<double, std::milli>(Clock::now() - before).count();

        int sounding = 0;
        for (int v = 0; v < processor.engine.voiceCount(); ++v)
            if (const auto* voice = processor.engine.voiceAt(v); voice != nullptr && voice->isActive())
                ++sounding;
        figures.mostVoices = std::max(figures.mostVoices, sounding);
        ++figures.blocks;
    }
}
}  // namespace

int main(int argc, char** argv)
{
    Options options;
    const char* problem = nullptr;
    if (!readOptions(argc, argv, options, problem))
        return usage(problem);
    for (const auto& file : options.files)
        if (!fs::is_regular_file(file))
        {
            std::fprintf(stderr, "instance_memory: no such file: %s\n", file.c_str());
            return 1;
        }

    // A private home whose settings name an empty instrument folder: an instance loads nothing
    // of its own when it is made, only the file it is given.
    wavfixture::TempFolder scratch;
    const auto home = scratch.path() / "home";
    const auto emptyFolder = scratch.path() / "instruments";
    fs::create_directories(home);
    fs::create_directories(emptyFolder);
    setenv("HOME", home.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("XDG_DATA_HOME");
    unsetenv("XDG_CACHE_HOME");
    const juce::ScopedJuceInitialiser_GUI juce;
    {
        juce::PropertiesFile settings(PluginSettings::file(), PluginSettings::options());
        settings.setValue(PluginSettings::instrumentFolderKey(), juce::String(emptyFolder.string()));
        settings.save();
    }
    while (juce::dispatchNextMessageOnSystemQueue(true))
    {
    }
    const double baseline = statusMegabytes("VmRSS");

    std::vector<std::unique_ptr<CTLN>> processors;
    int failed = 0;
    for (int i = 0; i < options.instances; ++i)
    {
        auto processor = std::make_unique<CTLN>();
        processor->setRateAndBufferSizeDetails(rate, blockSize);
        processor->prepareToPlay(rate, blockSize);
        waitIdle(*processor);
        const auto& file = options.files[static_cast<size_t>(i) % options.files.size()];
        const juce::String path(file.string());
        processor->loadInstrument(-1, path, {}, false);
        waitIdle(*processor);
        if (!processor->loadSucceeded.load() || processor->currentInstrument().path != path)
        {
            std::fprintf(stderr, "instance_memory: instance %d could not load %s\n", i + 1, file.c_str());
            ++failed;
        }
        processors.push_back(std::move(processor));
    }
    if (failed > 0)
        return 1;
    const double loaded = statusMegabytes("VmRSS");

    const auto blockCount = static_cast<uint64_t>(options.seconds * rate / blockSize + 0.5);
    std::vector<AudioFigures> figures(processors.size());
    std::atomic<bool> start{false};
    {
        std::vector<std::thread> threads;
        for (size_t i = 0; i < processors.size(); ++i)
            threads.emplace_back(audioThread, std::ref(*processors[i]), static_cast<int>(i), blockCount, options.paced,
                                 std::cref(start), std::ref(figures[i]));
        const auto began = Clock::now();
        start = true;
        for (auto& thread : threads)
            thread.join();
        const double wallSeconds = std::chrono::duration<double>(Clock::now() - began).count();
        std::printf("rendered: %llu blocks of %d samples per instance (%.1f s of audio) in %.2f s%s\n",
                    (unsigned long long)blockCount, blockSize, (double)blockCount * blockSize / rate, wallSeconds,
                    options.paced ? ", paced" : "");
    }
    const double peak = statusMegabytes("VmHWM");
    const double atEnd = statusMegabytes("VmRSS");

    uint64_t underruns = 0;
    int mostVoices = 0;
    double renderMs = 0.0;
    for (size_t i = 0; i < processors.size(); ++i)
    {
        underruns += processors[i]->engine.underrunCount();
        mostVoices = std::max(mostVoices, figures[i].mostVoices);
        renderMs += figures[i].renderMs;
    }

    std::printf("instances: %d\n", options.instances);
    std::printf("files:");
    for (const auto& file : options.files)
        std::printf(" %s", file.filename().c_str());
    std::printf("\n");
    std::printf("most voices sounding in one instance: %d; streaming underruns: %llu; mean block %.3f ms\n", mostVoices,
                (unsigned long long)underruns, renderMs / static_cast<double>(blockCount * processors.size()));
    std::printf("baseline resident (before any instance): %.1f MB\n", baseline);
    std::printf("resident after the loads: %.1f MB; at the end: %.1f MB\n", loaded, atEnd);
    std::printf("peak resident (VmHWM): %.1f MB\n", peak);
    std::printf("per instance: %.1f MB\n", (peak - baseline) / options.instances);

    processors.clear();
    return 0;
}
