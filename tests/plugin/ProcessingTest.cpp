// Blocks as a host renders them: output, peak slots, MIDI mirrored to the editor, and what the
// audio callback must never do.
#include "AllocationCounter.h"
#include "CTLNGUI.h"
#include "PluginTestSupport.h"

#include <thread>

namespace
{
using namespace plugintest;

// An editor that records the MIDI messages it reflects.
class CountingEditor : public CTLNGUI
{
public:
    using CTLNGUI::CTLNGUI;
    int delivered = 0;
    juce::Array<int> statuses;
    std::vector<juce::MidiMessage> messages;

private:
    void reflectMidi(const juce::MidiMessage& message) override
    {
        ++delivered;
        statuses.add(message.getRawData()[0]);
        messages.push_back(message);
    }
};

struct PlayingProcessor : LoadedProcessor
{
    explicit PlayingProcessor(const TempFolder& folder, int output = 0) : LoadedProcessor(writeFolder(folder, output))
    {
    }

    static juce::String writeFolder(const TempFolder& folder, int output)
    {
        InstrumentRecipe recipe;
        recipe.output = output;
        writeTestInstrument(folder.file(), "Sine.qse", recipe);
        return folder.path();
    }
};

TEST(ProcessingTest, PeakSlotsFollowTheChannelsOfTheGroupsOutput)
{
    TempFolder folder;
    PlayingProcessor processor(folder, 2);  // pair 2: channels 4 and 5, "Output 3"

    Block block;
    block.note(69, 127).render(*processor);
    Block().render(*processor);

    for (int slot = 0; slot < 32; ++slot)
    {
        if (slot == 4 || slot == 5)
            EXPECT_GT(processor->peakLevel(slot), 0.0f) << "slot " << slot;
        else
            EXPECT_EQ(processor->peakLevel(slot), 0.0f) << "slot " << slot;
    }
    EXPECT_EQ(processor->peakLevel(32), processor->peakLevel(4));
    EXPECT_EQ(processor->peakLevel(33), processor->peakLevel(5));
    EXPECT_GE(processor->peakLevel(4), block.peak(4));

    // With fewer than six channels the group's pair is missing: it sounds on "Output 1".
    juce::AudioBuffer<float> narrow(4, 512);
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, 72, (juce::uint8)127), 0);
    processor->processBlock(narrow, midi);
    EXPECT_GT(narrow.getMagnitude(0, 0, 512), 0.0f);
    EXPECT_EQ(narrow.getMagnitude(2, 0, 512), 0.0f);
}

// With "Output 2" switched off the host hands over 30 channels: "Output 3" is channels 2 and 3,
// and a group on the switched-off output plays on "Output 1", as one beyond the host's channels
// does. The meters keep each output's own slots.
TEST(ProcessingTest, OutputsAfterASwitchedOffOneKeepTheirSound)
{
    struct Case
    {
        int output;   // the group's
        int channel;  // the first channel it is heard on
        int slot;     // the first peak slot that rises
    };
    const Case cases[] = {{2, 2, 4}, {1, 0, 0}, {0, 0, 0}, {15, 28, 30}};
    for (const auto& c : cases)
    {
        TempFolder folder;
        PlayingProcessor processor(folder, c.output);
        auto layout = processor->getBusesLayout();
        layout.getChannelSet(false, 1) = juce::AudioChannelSet::disabled();
        ASSERT_TRUE(processor->setBusesLayout(layout));
        ASSERT_EQ(processor->getTotalNumOutputChannels(), 30);

        juce::AudioBuffer<float> audio(30, 512);
        juce::MidiBuffer midi;
        midi.addEvent(juce::MidiMessage::noteOn(1, 69, (juce::uint8)127), 0);
        processor->processBlock(audio, midi);
        for (int channel = 0; channel < 30; ++channel)
        {
            const bool heard = channel == c.channel || channel == c.channel + 1;
            EXPECT_EQ(audio.getMagnitude(channel, 0, 512) > 0.0f, heard)
                << "output " << c.output + 1 << ", channel " << channel;
        }
        for (int slot = 0; slot < 32; ++slot)
            EXPECT_EQ(processor->peakLevel(slot) > 0.0f, slot == c.slot || slot == c.slot + 1)
                << "output " << c.output + 1 << ", slot " << slot;
    }
}

TEST(ProcessingTest, HostNotesReachAVisibleEditorOnlyInRealTime)
{
    TempFolder folder;
    PlayingProcessor processor(folder);

    struct Case
    {
        const char* what;
        bool visible;
        bool offline;
        bool mirrored;
    };
    const Case cases[] = {
        {"visible editor, real time", true, false, true},
        {"hidden editor", false, false, false},
        {"visible editor, offline render", true, true, false},
    };
    for (const auto& c : cases)
    {
        CountingEditor editor(*processor);
        editor.setVisible(c.visible);
        processor->setNonRealtime(c.offline);
        EXPECT_EQ(processor->engine.isNonRealtime(), c.offline) << c.what << ": offline, streaming waits for its fills";
        for (auto& slot : processor->peakLevels)
            slot = 0.0f;

        Block block;
        block.note(64, 100, 3);
        block.midi.addEvent(juce::MidiMessage::controllerEvent(1, 1, 64), 4);
        block.midi.addEvent(juce::MidiMessage::pitchWheel(1, 9000), 5);
        block.midi.addEvent(juce::MidiMessage::programChange(1, 3), 6);  // two bytes: the engine's only
        block.midi.addEvent(juce::MidiMessage::channelPressureChange(1, 9), 7);
        block.render(*processor);
        // The audio thread only queued them; the window takes them on its timer.
        editor.takeProcessorFeed();

        EXPECT_EQ(editor.keyboardState().isNoteOn(1, 64), c.mirrored) << c.what;
        EXPECT_EQ(editor.delivered, c.mirrored ? 3 : 0) << c.what;
        if (c.mirrored)
        {
            EXPECT_EQ(editor.statuses, juce::Array<int>({0x90, 0xB0, 0xE0})) << c.what;
        }
        EXPECT_GT(block.peakOfAll(), 0.0f) << c.what << ": host notes always sound";
        EXPECT_EQ(processor->peakLevel(32) > 0.0f, !c.offline) << c.what << ": offline renders leave the meters";

        Block().noteOff(64).render(*processor);
        processor->setNonRealtime(false);
    }
}

TEST(ProcessingTest, CleanOutputAtEverySampleRateAndBlockSize)
{
    TempFolder folder;
    PlayingProcessor processor(folder);
    for (const double rate : {44100.0, 48000.0, 96000.0})
        for (const int announced : {64, 256, 1024})
        {
            processor->setRateAndBufferSizeDetails(rate, announced);
            processor->prepareToPlay(rate, announced);
            // Hosts may hand over fewer samples than announced, down to one.
            float loudest = 0.0f;
            for (const int size : {announced, announced / 2, 7, 1, announced})
            {
                Block block(size);
                block.note(69, 110).render(*processor);
                EXPECT_TRUE(isClean(block.audio)) << rate << " Hz, " << size << " of " << announced;
                loudest = std::max(loudest, block.peakOfAll());
                Block(size).noteOff(69).render(*processor);
            }
            EXPECT_GT(loudest, 0.0f) << rate << " Hz, blocks of " << announced;
        }
}

TEST(ProcessingTest, TheAudioCallbackAllocatesNothingWithOrWithoutAShowingEditor)
{
    for (const bool withEditor : {false, true})
    {
        const auto what = withEditor ? "showing editor" : "no editor";
        TempFolder folder;
        PlayingProcessor processor(folder);
        auto* gain = processor->getParameters()[0];
        std::unique_ptr<CountingEditor> editor;
        if (withEditor)
        {
            editor = std::make_unique<CountingEditor>(*processor);
            editor->setVisible(true);
        }

        juce::AudioBuffer<float> audio(32, 512);
        juce::MidiBuffer midi;
        midi.ensureSize(4096);
        processor->processBlock(audio, midi);  // the first block may settle lazily built state

        int allocations = 0;
        for (int block = 0; block < 16; ++block)
        {
            for (int note = 0; note < 8; ++note)
                midi.addEvent(juce::MidiMessage::noteOn(1, 48 + note + block % 12, (juce::uint8)100), note * 7);
            midi.addEvent(juce::MidiMessage::controllerEvent(1, 1, block), 90);
            midi.addEvent(juce::MidiMessage::pitchWheel(1, 8192 + 64 * block), 100);
            AllocationCounter counter;
            gain->setValue(0.01f * (float)block);  // automation arrives on the audio thread
            processor->processBlock(audio, midi);
            allocations += counter.count();
            midi.clear();
        }
        EXPECT_EQ(allocations, 0) << what;

        if (editor != nullptr)
        {
            // Everything the blocks mirrored reached the window, and the automation asked for
            // one refresh.
            editor->takeProcessorFeed();
            EXPECT_EQ(editor->delivered, 16 * 10) << what;
            EXPECT_TRUE(editor->keyboardState().isNoteOn(1, 48)) << what;
            EXPECT_EQ(processor->editorFeed.droppedMidiCount(), 0u) << what;
        }
    }
}

TEST(ProcessingTest, AWindowThatFallsBehindKeepsTheOldestMessagesAndCountsTheRest)
{
    TempFolder folder;
    PlayingProcessor processor(folder);
    CountingEditor editor(*processor);
    editor.setVisible(true);

    // More controller messages in one block than the ring holds, before the window looks (all
    // at one sample position, where the block keeps them in the order added).
    constexpr int sent = CTLNEditorFeed::capacity + 100;
    Block block;
    for (int i = 0; i < sent; ++i)
        block.midi.addEvent(juce::MidiMessage::controllerEvent(1, 7, i % 128), 0);
    block.render(*processor);
    editor.takeProcessorFeed();

    EXPECT_EQ(editor.delivered, CTLNEditorFeed::capacity);
    EXPECT_EQ(processor->editorFeed.droppedMidiCount(), (uint64_t)(sent - CTLNEditorFeed::capacity));
    ASSERT_EQ((int)editor.messages.size(), CTLNEditorFeed::capacity);
    for (int i = 0; i < CTLNEditorFeed::capacity; ++i)
        ASSERT_EQ(editor.messages[(size_t)i].getControllerValue(), i % 128) << "message " << i << " in order";

    // Once the window has caught up, new messages get through again.
    Block().note(61, 90).render(*processor);
    editor.takeProcessorFeed();
    EXPECT_EQ(editor.delivered, CTLNEditorFeed::capacity + 1);
    EXPECT_TRUE(editor.keyboardState().isNoteOn(1, 61));
}

TEST(ProcessingTest, OpeningAndClosingTheEditorWhileRenderingIsSafe)
{
    TempFolder folder;
    PlayingProcessor processor(folder);

    std::atomic<bool> rendering{true};
    std::atomic<int> blocks{0};
    std::thread audio(
        [&]
        {
            for (int block = 0; rendering; ++block)
            {
                Block b(128);
                b.note(60 + block % 12, 90).noteOff(60 + (block + 6) % 12, 64).render(*processor);
                ++blocks;
            }
        });

    for (int round = 0; round < 100; ++round)
    {
        HostWindow window(*processor);
        const int seen = blocks.load();
        pumpUntil([&] { return blocks.load() > seen + 1; });
    }
    rendering = false;
    audio.join();
    drainMessages();
    EXPECT_GT(blocks.load(), 100);
}
}  // namespace
