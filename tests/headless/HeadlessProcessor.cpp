// What a host with no window does with the processor, from its entry point to its end: makes it,
// prepares it, loads an instrument, plays notes, saves its state and restores it into a second
// instance, and lets both go. With --open-editor it then puts the first one's window on the
// desktop, which is what needs a display. Exit code 0 when all of that worked and the notes sounded, 1 otherwise
// (with the reason on stderr).
#include "CTLN.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <iostream>
#include <memory>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace juce
{
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
}  // namespace juce

namespace
{
constexpr double sampleRate = 44100.0;
constexpr int blockSize = 512;

int fail(const std::string& why)
{
    std::cerr << "headless_processor: " << why << "\n";
    return 1;
}

// The loader's jobs post to this thread and may wait for it: it turns the loop meanwhile.
bool waitForLoader(CTLN& processor)
{
    const auto end = juce::Time::getMillisecondCounter() + 60000;
    while (processor.loaderPool.getNumJobs() > 0)
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        if (!juce::dispatchNextMessageOnSystemQueue(true))
            juce::Thread::sleep(1);
    }
    while (juce::dispatchNextMessageOnSystemQueue(true))
    {
    }
    return true;
}

std::unique_ptr<CTLN> makeProcessor()
{
    std::unique_ptr<CTLN> processor(dynamic_cast<CTLN*>(createPluginFilter()));
    if (processor != nullptr)
    {
        processor->setRateAndBufferSizeDetails(sampleRate, blockSize);
        processor->prepareToPlay(sampleRate, blockSize);
    }
    return processor;
}

// A chord held for a few blocks: the loudest sample of the first output pair.
float playChord(CTLN& processor)
{
    juce::AudioBuffer<float> buffer(processor.getTotalNumOutputChannels(), blockSize);
    float loudest = 0.0f;
    for (int block = 0; block < 20; ++block)
    {
        juce::MidiBuffer midi;
        if (block == 0)
            for (int note : {60, 64, 67})
                midi.addEvent(juce::MidiMessage::noteOn(1, note, 0.8f), 0);
        buffer.clear();
        processor.processBlock(buffer, midi);
        loudest = std::max({loudest, buffer.getMagnitude(0, 0, blockSize), buffer.getMagnitude(1, 0, blockSize)});
    }
    return loudest;
}
}  // namespace

int main(int argc, char** argv)
{
    const juce::StringArray arguments(argv + 1, argc - 1);
    const bool openEditor = arguments.contains("--open-editor");
    const auto instrument = arguments[arguments.size() - 1];
    if (argc < 2 || !juce::File(instrument).existsAsFile())
        return fail("usage: headless_processor [--open-editor] INSTRUMENT.qse");

    const juce::ScopedJuceInitialiser_GUI framework;
    auto first = makeProcessor();
    if (first == nullptr)
        return fail("the plug-in's entry made no processor");
    first->loadInstrument(-1, instrument, {}, false);
    if (!waitForLoader(*first) || !first->loadSucceeded || first->currentInstrument().path != instrument)
        return fail("the instrument did not load");
    if (playChord(*first) <= 0.0f)
        return fail("the chord was silent");

    juce::MemoryBlock state;
    first->getStateInformation(state);
    auto second = makeProcessor();
    second->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    if (!waitForLoader(*second) || second->currentInstrument().path != instrument)
        return fail("the restored state did not bring the instrument back");
    if (playChord(*second) <= 0.0f)
        return fail("the restored instance was silent");
    second->releaseResources();
    second.reset();

    if (openEditor)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor(first->createEditorIfNeeded());
        if (editor == nullptr)
            return fail("no window");
        editor->addToDesktop(juce::ComponentPeer::windowHasTitleBar);
        first->editorBeingDeleted(editor.get());
    }
    first->releaseResources();
    return 0;
}
