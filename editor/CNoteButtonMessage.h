#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

// One MIDI message on its way to the editor, which reflects it in the panel's note buttons and
// controller knobs. Posted on the message thread by the note buttons (the host's MIDI comes
// through the processor's feed instead, which allocates nothing on the audio thread); the
// editor's message listener owns it once posted and drops it if the editor has gone.
class CNoteButtonMessage : public juce::Message
{
public:
    explicit CNoteButtonMessage(const juce::MidiMessage& messageToCarry) : midiMessage(messageToCarry) {}

    const juce::MidiMessage midiMessage;
};
