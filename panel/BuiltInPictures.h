#pragma once

#include <juce_graphics/juce_graphics.h>

// The three pictures built into the module, for instruments that bring none of their own: the
// panel background (593 x 242), the two-state button (34 x 17, normal on the left, pressed on the
// right) and the meter (2 x 14). Decoded once and shared.
struct BuiltInPictures
{
    static juce::Image background();
    static juce::Image button();
    static juce::Image meter();
};
