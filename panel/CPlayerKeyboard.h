#pragma once

#include <juce_audio_utils/juce_audio_utils.h>

// An on-screen piano keyboard over the panel's shared keyboard state: JUCE's keyboard, with the
// note names on the C keys shown or not. Message thread only.
class CPlayerKeyboard : public juce::MidiKeyboardComponent
{
public:
    explicit CPlayerKeyboard(juce::MidiKeyboardState& keyboardState);
    ~CPlayerKeyboard() override;

    // Whether C keys carry their note name (C3 on note 60); repaints the whole keyboard.
    void setShowOctaveLabels(bool shouldShow);
    bool getShowOctaveLabels() const { return showOctaveLabels; }

    juce::String getWhiteNoteText(int midiNoteNumber) override;

private:
    bool showOctaveLabels = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CPlayerKeyboard)
};
