#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

// One MIDI message on its way to the editor, which reflects it in the panel's note buttons and
// keyboards. Posted from the audio thread (host notes) or the message thread (note buttons);
// the editor's message listener owns it once posted.
class CNoteButtonMessage : public juce::Message
{
public:
    explicit CNoteButtonMessage(const juce::MidiMessage& messageToCarry) : midiMessage(messageToCarry) {}

    const juce::MidiMessage midiMessage;
};
