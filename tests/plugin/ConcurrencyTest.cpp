// Every thread a host uses, at once: loads and restores from the message thread, blocks from an
// audio thread, state saves and parameter automation from others, and the editor opened and
// closed meanwhile. Built for ThreadSanitizer too (-DTESSALINE_TSAN=ON), where any
// unsynchronised access fails the run.
#include "PluginTestSupport.h"

#include <cstring>
#include <random>
#include <thread>

namespace
{
using namespace plugintest;

// The instrument path and the group count a saved blob names.
struct BlobSummary
{
    juce::String path;
    int groupCount = -1;
};

BlobSummary summarise(const juce::MemoryBlock& blob)
{
    const auto* bytes = static_cast<const char*>(blob.getData());
    const size_t pathBytes = std::strlen(bytes) + 1;
    BlobSummary summary{juce::String::fromUTF8(bytes)};
    if (blob.getSize() >= pathBytes + sizeof(QInstrumentSettings) + 4)
        summary.groupCount = (int)juce::ByteOrder::littleEndianInt(bytes + pathBytes + sizeof(QInstrumentSettings));
    return summary;
}

TEST(ConcurrencyTest, LoadsRendersSavesAndAutomationTogether)
{
    TempFolder folder;
    InstrumentRecipe three;
    three.groupCount = 3;
    const auto a = writeTestInstrument(folder.file(), "A.qse", three);
    InstrumentRecipe two;
    two.groupCount = 2;
    two.rootKey = 57;
    two.streaming = true;
    const auto b = writeTestInstrument(folder.file(), "B.qse", two);

    LoadedProcessor processor(folder.path());
    juce::MemoryBlock restoreOfB;
    {
        LoadedProcessor other(folder.path());
        other->loadInstrument(1, {}, {}, false);
        waitForLoader(*other);
        other->engine.settings().gain = -6.0f;
        other->getStateInformation(restoreOfB);
    }

    std::atomic<bool> running{true};
    std::atomic<int> blocks{0}, saves{0}, mismatches{0}, dirtyBlocks{0};

    std::thread audio(
        [&]
        {
            for (int block = 0; running; ++block)
            {
                Block rendered(256);
                if (block % 4 == 0)
                    rendered.note(57 + block % 24, 100);
                if (block % 4 == 2)
                    rendered.noteOff(57 + (block - 2) % 24);
                rendered.render(*processor);
                if (!isClean(rendered.audio))
                    ++dirtyBlocks;
                ++blocks;
            }
        });

    // A save never mixes one instrument's path with another's groups.
    std::thread saver(
        [&]
        {
            while (running)
            {
                juce::MemoryBlock blob;
                processor->getStateInformation(blob);
                const auto summary = summarise(blob);
                const int expected = summary.path == a ? 3 : summary.path == b ? 2 : summary.groupCount;
                if (summary.groupCount != expected)
                    ++mismatches;
                ++saves;
            }
        });

    std::thread automation(
        [&]
        {
            std::mt19937 random(7);
            const auto& parameters = processor->getParameters();
            while (running)
            {
                parameters[(int)(random() % 7)]->setValueNotifyingHost((float)(random() % 1000) / 1000.0f);
                std::this_thread::yield();
            }
        });

    for (int round = 0; round < 200; ++round)
    {
        if (round % 5 == 4)
            processor->setStateInformation(restoreOfB.getData(), (int)restoreOfB.getSize());
        else
            processor->loadInstrument(round % 2, {}, {}, false);
        const int seen = blocks.load();
        pumpUntil([&] { return blocks.load() > seen + 2 || processor->loaderPool.getNumJobs() == 0; });
    }
    waitForLoader(*processor);
    running = false;
    audio.join();
    saver.join();
    automation.join();

    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_EQ(dirtyBlocks.load(), 0);
    EXPECT_GT(saves.load(), 0);
    EXPECT_FALSE(processor->loadInProgress);
    EXPECT_TRUE(processor->loadSucceeded);
}
TEST(ConcurrencyTest, TheEditorOpensAndClosesAHundredTimesWhileAudioPlaysAndInstrumentsLoad)
{
    TempFolder folder;
    InstrumentRecipe three;
    three.groupCount = 3;
    three.layout = "<Player width=\"640\" height=\"300\"/>";
    writeTestInstrument(folder.file(), "A.qse", three);
    InstrumentRecipe two;
    two.groupCount = 2;
    two.streaming = true;
    writeTestInstrument(folder.file(), "B.qse", two);
    LoadedProcessor processor(folder.path());

    std::atomic<bool> running{true};
    std::atomic<int> blocks{0}, programChanges{0};

    // Host notes, controllers and bends on the audio thread: mirrored to whichever editor shows.
    std::thread audio(
        [&]
        {
            for (int block = 0; running; ++block)
            {
                Block rendered(128);
                rendered.note(57 + block % 24, 100).noteOff(57 + (block + 12) % 24);
                rendered.midi.addEvent(juce::MidiMessage::controllerEvent(1, 1, block % 128), 3);
                rendered.midi.addEvent(juce::MidiMessage::pitchWheel(1, (block * 97) % 16384), 5);
                rendered.render(*processor);
                ++blocks;
            }
        });

    // A host switching programs from a thread of its own: each switch loads an instrument on the
    // loader thread while the editor comes and goes; host automation asks for refreshes.
    std::thread host(
        [&]
        {
            for (int change = 0; running; ++change)
            {
                processor->setCurrentProgram(change % 2);
                processor->getParameters()[change % 7]->setValueNotifyingHost((float)(change % 10) / 10.0f);
                ++programChanges;
                std::this_thread::sleep_for(std::chrono::milliseconds(3));
            }
        });

    for (int round = 0; round < 100; ++round)
    {
        HostWindow window(*processor);
        // Let the window take some of what the threads send it (MIDI, refreshes, progress, the
        // end of a load) before it closes, sometimes in the middle of a load.
        const int seenBlocks = blocks.load(), seenChanges = programChanges.load();
        pumpUntil([&] { return blocks.load() > seenBlocks + 2 && programChanges.load() > seenChanges; });
    }
    running = false;
    audio.join();
    host.join();
    // Program changes the host thread handed to the message thread may still wait there, each
    // starting a load when it is delivered: the processor settles once they and their loads are
    // through.
    EXPECT_TRUE(pumpUntil(
        [&]
        {
            drainMessages();
            return processor->loaderPool.getNumJobs() == 0 && !processor->loadInProgress;
        }));

    EXPECT_GT(blocks.load(), 100);
    EXPECT_FALSE(processor->loadInProgress);
    EXPECT_TRUE(processor->loadSucceeded);

    // A window opened after all that works as ever.
    HostWindow last(*processor);
    EXPECT_FALSE(last.as<juce::AudioProcessorEditor>()->getBounds().isEmpty());
}
}  // namespace
