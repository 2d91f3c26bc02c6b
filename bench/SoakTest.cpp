// A long run through the processor as a host drives it: an audio thread paced in real time plays
// random notes, controllers and pitch bends and automates the parameters; the message thread
// changes the program every few seconds between streaming instruments and saves and restores the
// state every 30 s. Prints what it saw: missed block deadlines, streaming underruns, the time a
// block took, and resident memory after the first minute against the end.
//
//   soak_test [--minutes M] [--seed S]      (10 minutes by default)
//
// Exits 1 if a block came out with a sample that is not finite, or the engine ran out of
// streamed audio.
#include "CTLN.h"
#include "PluginSettings.h"
#include "WavFixture.h"
#include "format/QInstrumentWriter.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>

namespace juce
{
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
}  // namespace juce

namespace
{
using Clock = std::chrono::steady_clock;

constexpr double rate = 44100.0;
constexpr int blockSize = 256;
constexpr int instrumentCount = 3;

// Three instruments that stream: 24, 48 and 72 zones of 4 s stereo sounds across the keyboard,
// two groups each, on the first and second outputs.
void writeInstruments(const std::filesystem::path& folder)
{
    std::filesystem::create_directories(folder);
    for (int i = 0; i < instrumentCount; ++i)
    {
        QInstrumentDescription d;
        d.name = "Soak " + std::to_string(i + 1);
        const int zones = 24 * (i + 1);
        for (int g = 0; g < 2; ++g)
        {
            QGroupDescription group;
            group.name = "Group " + std::to_string(g + 1);
            group.settings.active = 1;
            group.settings.output = g;
            for (int z = 0; z < zones / 2; ++z)
            {
                // n runs on across both groups: with 24 zones, the first group takes 0 to 11 (the
                // lower half of the keyboard) and the second 12 to 23.
                const int n = g * (zones / 2) + z;
                wavfixture::WavSpec sound;
                sound.channels = 2;
                sound.frames = 4 * 44100;
                sound.sample = [n](uint64_t frame, int channel)
                { return static_cast<int64_t>(6000.0 * std::sin(0.005 * (n + 1 + channel) * frame)); };
                // The instrument's index is in the name because all three write their sounds into
                // the same folder.
                const auto name = "i" + std::to_string(i) + "-z" + std::to_string(n) + ".wav";
                wavfixture::writeFile(folder / name, wavfixture::buildWav(sound));

                QZoneDescription zone;
                zone.sampleName = name;
                zone.samplePath = (folder / name).string();
                auto& s = zone.settings;
                // Each zone ends one key below the start of the next, so the keys 0 to 127 are
                // covered without gap or overlap. With 24 zones, zone 0 gets 0 to 4, zone 1 gets 5
                // to 9 and zone 23 gets 122 to 127. More than 128 zones would leave some with no
                // key.
                s.keyLow = 128 * n / zones;
                s.keyHigh = 128 * (n + 1) / zones - 1;
                s.rootKey = (s.keyLow + s.keyHigh) / 2;
                s.velocityHigh = 127;
                s.end = sound.frames - 1;
                s.loopStart = 44100;
                s.loopEnd = sound.frames - 1;
                // Even zones loop from one second in to their last frame, odd ones run out, so
                // held notes meet both a loop's jump back and the end of a sound.
                s.loopMode = (n % 2 == 0) ? LoopMode::Forward : LoopMode::None;
                s.release = 200.0f;
                group.zones.push_back(zone);
            }
            d.groups.push_back(group);
        }
        std::string error;
        if (!writeInstrument(d, (folder / ("Soak " + std::to_string(i + 1) + ".qse")).string(), false, error))
        {
            // 2 tells a failed setup from the 1 of a failed run.
            std::fprintf(stderr, "soak_test: %s\n", error.c_str());
            std::exit(2);
        }
    }
}

double residentMegabytes()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    // The first two fields are the total and the resident size, both in pages: 25600 resident
    // pages of 4096 bytes give 100 MB. If the file can't be read, the result is 0.
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Written by audioThread alone and read by main, both during the run for the report each minute
// and after the join. A second writer would break the sums and the maximum below, which load and
// store in separate steps.
struct AudioFigures
{
    std::atomic<uint64_t> blocks{0};
    std::atomic<uint64_t> missedDeadlines{0};
    std::atomic<uint64_t> notFinite{0};
    std::atomic<uint64_t> events{0};
    std::atomic<double> longestBlockMs{0.0};
    std::atomic<double> totalBlockMs{0.0};
};

// The host's audio thread: one block every block period, random MIDI into it, parameters moved
// now and then. A block that ends after the next one was due is a missed deadline.
void audioThread(CTLN& processor, std::atomic<bool>& running, AudioFigures& figures, uint32_t seed)
{
    // This thread has its own generator, as std::mt19937 may not be shared between threads without
    // a lock. The same seed gives the same choice of events, though not the same timing against
    // the program changes.
    std::mt19937 random(seed);
    juce::AudioBuffer<float> block(32, blockSize);
    juce::MidiBuffer midi;
    // A block gets at most 4 random events and a note-off for each of the 77 keys in play, so the
    // buffer need not grow during the run.
    midi.ensureSize(4096);
    // Marks the keys whose latest random event was a note-on. The sweep every 2000 blocks, about
    // 11.6 s, sends a note-off for each marked key and clears the mark.
    bool held[128] = {};
    const auto period = std::chrono::duration<double>(blockSize / rate);
    const auto start = Clock::now();
    // Automation goes round this list: block 0 moves parameter 0, block 16 parameter 1, and so on,
    // back to the first after the last. The values are normalised and stay between 0.3 and 1.
    auto& parameters = processor.getParameters();

    for (uint64_t n = 0; running.load(); ++n)
    {
        // Counted from the start and not from the last wake-up, so small delays don't add up.
        // After an overrun the wait returns at once and the thread catches up.
        std::this_thread::sleep_until(start + std::chrono::duration_cast<Clock::duration>(period * n));

        midi.clear();
        const int eventCount = std::uniform_int_distribution<int>(0, 4)(random);
        for (int e = 0; e < eventCount; ++e)
        {
            const int offset = std::uniform_int_distribution<int>(0, blockSize - 1)(random);
            const int kind = std::uniform_int_distribution<int>(0, 9)(random);
            const int key = std::uniform_int_distribution<int>(24, 100)(random);
            // Of the ten kinds, 0 to 4 start a note, 5 to 7 end one, 8 is a controller and 9 a
            // pitch bend. Controller numbers stop at 119, since 120 to 127 are MIDI's channel mode
            // messages.
            if (kind < 5)
            {
                // The velocity lies between 20 and 127. It must not reach 0, which MIDI reads as a
                // note-off.
                midi.addEvent(juce::MidiMessage::noteOn(1, key, (juce::uint8)(20 + random() % 108)), offset);
                held[key] = true;
            }
            else if (kind < 8)
            {
                midi.addEvent(juce::MidiMessage::noteOff(1, key), offset);
                held[key] = false;
            }
            else if (kind == 8)
                midi.addEvent(juce::MidiMessage::controllerEvent(1, (int)(random() % 120), (int)(random() % 128)),
                              offset);
            else
                midi.addEvent(juce::MidiMessage::pitchWheel(1, (int)(random() % 16384)), offset);
        }
        // Now and then every held note ends, as a phrase would.
        if (n % 2000 == 1999)
            for (int key = 0; key < 128; ++key)
                if (std::exchange(held[key], false))
                    midi.addEvent(juce::MidiMessage::noteOff(1, key), 0);
        figures.events += (uint64_t)midi.getNumEvents();

        // Automation: one parameter takes a step every 16 blocks.
        if (n % 16 == 0 && !parameters.isEmpty())
            parameters[(int)(n / 16 % (uint64_t)parameters.size())]->setValueNotifyingHost(
                std::uniform_real_distribution<float>(0.3f, 1.0f)(random));

        // Only processBlock is inside the block time; making the events and moving the parameter
        // are not.
        const auto began = Clock::now();
        processor.processBlock(block, midi);
        const auto ended = Clock::now();

        const double ms = std::chrono::duration<double, std::milli>(ended - began).count();
        figures.totalBlockMs = figures.totalBlockMs + ms;
        if (ms > figures.longestBlockMs)
            figures.longestBlockMs = ms;
        // Block n is due when block n + 1 starts, about 5.8 ms after its own start. A late wake-up
        // can thus miss the deadline even when the block itself was quick.
        if (ended > start + std::chrono::duration_cast<Clock::duration>(period * (n + 1)))
            ++figures.missedDeadlines;
        for (int c = 0; c < block.getNumChannels(); ++c)
        {
            const auto range = juce::FloatVectorOperations::findMinAndMax(block.getReadPointer(c), blockSize);
            if (!std::isfinite(range.getStart()) || !std::isfinite(range.getEnd()))
                ++figures.notFinite;
        }
        ++figures.blocks;
    }
}

struct Options
{
    double minutes = 10.0;
    uint32_t seed = 1;
};

Options readOptions(int argc, char** argv)
{
    Options o;
    // Arguments are taken in pairs of name and value. An unknown pair is skipped, and so is a last
    // name without a value.
    for (int i = 1; i + 1 < argc; i += 2)
    {
        const std::string name = argv[i];
        if (name == "--minutes")
            o.minutes = std::atof(argv[i + 1]);
        else if (name == "--seed")
            o.seed = (uint32_t)std::strtoul(argv[i + 1], nullptr, 10);
    }
    // Written as a negation so that NaN is caught along with zero and negative numbers. Text that
    // is no number becomes 0 in atof and so also ends up as 10 minutes.
    if (!(o.minutes > 0.0))
        o.minutes = 10.0;
    return o;
}
}  // namespace

int main(int argc, char** argv)
{
    const auto options = readOptions(argc, argv);
    // Declared first so that it is destroyed last, after the processor that streams from its
    // files.
    wavfixture::TempFolder scratch;
    const auto home = scratch.path() / "home";
    std::filesystem::create_directories(home);
    setenv("HOME", home.c_str(), 1);
    // By the XDG convention these take precedence over the defaults under HOME, so leaving them
    // set could lead away from the private home.
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("XDG_DATA_HOME");
    const juce::ScopedJuceInitialiser_GUI juce;

    const auto instruments = scratch.path() / "instruments";
    writeInstruments(instruments);
    {
        // The block saves and closes the settings before the processor below is constructed.
        juce::PropertiesFile settings(PluginSettings::file(), PluginSettings::options());
        settings.setValue(PluginSettings::instrumentFolderKey(), juce::String(instruments.string()));
        settings.save();
    }

    auto processor = std::make_unique<CTLN>();
    // No inputs and 32 outputs, the same width as the buffer audioThread passes in.
    processor->setPlayConfigDetails(0, 32, rate, blockSize);
    processor->prepareToPlay(rate, blockSize);

    AudioFigures figures;
    std::atomic<bool> running{true};
    // std::thread copies its arguments, hence std::ref. The processor, the flag and the figures
    // must all stay alive until the join.
    std::thread audio(audioThread, std::ref(*processor), std::ref(running), std::ref(figures), options.seed);

    std::mt19937 random(options.seed + 1);
    const auto start = Clock::now();
    const auto end =
        start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(options.minutes * 60.0));
    auto nextProgram = start + std::chrono::seconds(3);
    auto nextRestore = start + std::chrono::seconds(30);
    double memoryAtOneMinute = 0.0, largestMemoryAfter = 0.0;
    int programChanges = 0, restores = 0, lastReport = -1;

    while (Clock::now() < end)
    {
        // This is the message thread, so callbacks the processor posts are run here and must not
        // be left waiting for long.
        while (juce::dispatchNextMessageOnSystemQueue(true))
        {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const auto now = Clock::now();
        const double seconds = std::chrono::duration<double>(now - start).count();

        if (now >= nextProgram)
        {
            // The pick can be the program already chosen. The next change follows 2 to just under
            // 6 seconds later.
            processor->setCurrentProgram((int)(random() % instrumentCount));
            ++programChanges;
            nextProgram = now + std::chrono::milliseconds(2000 + random() % 4000);
        }
        if (now >= nextRestore)
        {
            juce::MemoryBlock state;
            // The state goes straight back in while the audio thread keeps calling processBlock,
            // so saving and restoring are exercised against a running engine.
            processor->getStateInformation(state);
            processor->setStateInformation(state.getData(), (int)state.getSize());
            ++restores;
            nextRestore = now + std::chrono::seconds(30);
        }
        const double memory = residentMegabytes();
        // 0 means not taken yet, so the baseline is set once, on the first pass after 60 s. A run
        // shorter than a minute prints 0 for it and for the largest value.
        if (seconds >= 60.0 && memoryAtOneMinute == 0.0)
            memoryAtOneMinute = memory;
        if (memoryAtOneMinute > 0.0)
            largestMemoryAfter = std::max(largestMemoryAfter, memory);
        // The cast applies before the division, so 119.9 s counts as minute 1. Starting lastReport
        // at -1 makes the first pass print a line for minute 0.
        if ((int)seconds / 60 != lastReport)
        {
            lastReport = (int)seconds / 60;
            std::printf("%3d min: %llu blocks, %llu missed, %llu underruns, %.1f MB resident\n", lastReport,
                        (unsigned long long)figures.blocks.load(), (unsigned long long)figures.missedDeadlines.load(),
                        (unsigned long long)processor->engine.underrunCount(), memory);
            std::fflush(stdout);
        }
    }
    // The audio thread finishes the block it is in and then leaves its loop. Only after the join
    // may releaseResources run, as it would otherwise overlap processBlock. Memory is read in
    // between, while the processor still holds its resources.
    running = false;
    audio.join();
    const double memoryAtEnd = residentMegabytes();
    processor->releaseResources();

    const auto blocks = figures.blocks.load();
    const double audioSeconds = (double)blocks * blockSize / rate;
    std::printf("soak: %.1f min, %d-sample blocks at %.0f Hz, seed %u\n", options.minutes, blockSize, rate,
                options.seed);
    std::printf("blocks %llu (%.1f s of audio), MIDI events %llu (%llu dropped by a full queue), program changes %d, "
                "state restores %d\n",
                (unsigned long long)blocks, audioSeconds, (unsigned long long)figures.events.load(),
                (unsigned long long)processor->engine.droppedMidiEvents(), programChanges, restores);
    std::printf("missed block deadlines %llu, streaming underruns %llu, blocks with non-finite samples %llu\n",
                (unsigned long long)figures.missedDeadlines.load(),
                (unsigned long long)processor->engine.underrunCount(), (unsigned long long)figures.notFinite.load());
    std::printf("block time: mean %.3f ms, longest %.3f ms (period %.3f ms)\n",
                blocks > 0 ? figures.totalBlockMs.load() / (double)blocks : 0.0, figures.longestBlockMs.load(),
                1000.0 * blockSize / rate);
    std::printf("resident memory: %.1f MB after the first minute, %.1f MB largest after it, %.1f MB at the end\n",
                memoryAtOneMinute, largestMemoryAfter, memoryAtEnd);

    // Missed deadlines are printed but don't fail the run. This has to be worked out before the
    // reset, which destroys the engine it asks.
    const bool failed = figures.notFinite.load() > 0 || processor->engine.underrunCount() > 0;
    processor.reset();
    return failed ? 1 : 0;
}
