#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// What the window shows when the instrument folder holds nothing: a line saying so and a button
// that lets the user choose another folder.
class CNoInstrumentsView : public juce::Component
{
public:
    // The view fills width × height; the button calls chooseFolder.
    CNoInstrumentsView(int width, int height, std::function<void()> chooseFolder);

    juce::Label& getMessageLabel() { return message; }
    juce::TextButton& getChooseButton() { return chooseButton; }

private:
    juce::Label message{{}, "Cannot find any instruments."};
    juce::TextButton chooseButton{"Choose folder..."};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CNoInstrumentsView)
};
