#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The look of every window of the module; the processor makes it the desktop default.
class CLookAndFeel : public juce::LookAndFeel_V4
{
public:
    CLookAndFeel();
};
