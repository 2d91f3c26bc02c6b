#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "RFaderDelegate.h"

#include <functional>

// Everything the panel wires its controls to: the panel declares what it calls, the editor (or a
// test) supplies it, and the panel needs nothing else of whoever owns it. All of them are called on the message thread, except the
// keyboard listener, which hears every caller of the keyboard state and keeps only what comes on
// the message thread.
struct CControlListeners
{
    juce::MidiKeyboardState::Listener* keyboard = nullptr;  // of the panel's keyboard state
    juce::Slider::Listener* sliders = nullptr;              // knobs
    juce::Button::Listener* buttons = nullptr;              // text and picture buttons
    juce::ComboBox::Listener* combos = nullptr;
    RFaderDelegate* faders = nullptr;
    juce::MouseListener* labels = nullptr;  // presses and double-clicks on labels

    // A note that a note button has just sent to the engine, for the panel to reflect it (later,
    // on the message thread) the way it reflects the host's notes.
    std::function<void(const juce::MidiMessage&)> postNoteMessage;

    // A layout the panel cannot read, told to the user: a message box with the title and text.
    std::function<void(const juce::String& title, const juce::String& message)> showLayoutError;
};
