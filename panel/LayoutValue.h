#pragma once

#include <juce_graphics/juce_graphics.h>

// The value types of layout attributes. Every reader takes any text, however malformed, and
// answers a value: a layout comes from a stranger's instrument file.
struct LayoutValue
{
    // Like atoi: leading blanks, an optional sign, decimal digits up to the first other
    // character; 0 without digits. Values beyond the int range stop at its ends.
    static int integer(juce::StringRef text);

    // JUCE's reading of a double (String::getDoubleValue), which also knows "nan" and "inf".
    static double real(const juce::String& text);

    // True when the first character that is not blank is '1', 't', 'T', 'y' or 'Y'.
    static bool flag(juce::StringRef text);

    // JUCE's String::getHexValue32 read as 0xAARRGGBB: non-hex characters are skipped and the last
    // eight hex digits count, so six digits give a colour with alpha 0.
    static juce::Colour colour(const juce::String& text);
};
