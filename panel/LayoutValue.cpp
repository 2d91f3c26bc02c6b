/*
 * Turns attribute text into values without ever failing: text that holds no usable value gives 0,
 * false or a colour whose bits are all 0. Only integer() and flag() skip leading blanks through
 * afterBlanks().
 */
#include "LayoutValue.h"

#include <limits>

namespace
{
juce::String::CharPointerType afterBlanks(juce::StringRef text)
{
    auto p = text.text;
    // The terminating zero is not whitespace, so blank text stops the loop at its end.
    while (juce::CharacterFunctions::isWhitespace(*p))
        ++p;
    return p;
}
}  // namespace

int LayoutValue::integer(juce::StringRef text)
{
    auto p = afterBlanks(text);
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;

    // Accumulated as a magnitude in 64 bits and stopped at the int range, so a long run of
    // digits never overflows.
    constexpr juce::int64 limit = static_cast<juce::int64>(std::numeric_limits<int>::max()) + 1;
    juce::int64 magnitude = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
        magnitude = std::min(limit, magnitude * 10 + (*p - '0'));

    // "-99999999999" stops at 2147483648, whose negation is exactly the smallest int; the positive
    // side ends one lower.
    if (negative)
        return static_cast<int>(-magnitude);
    return static_cast<int>(std::min<juce::int64>(magnitude, std::numeric_limits<int>::max()));
}

double LayoutValue::real(const juce::String& text)
{
    return text.getDoubleValue();
}

bool LayoutValue::flag(juce::StringRef text)
{
    const auto first = *afterBlanks(text);
    return first == '1' || first == 't' || first == 'T' || first == 'y' || first == 'Y';
}

juce::Colour LayoutValue::colour(const juce::String& text)
{
    return juce::Colour(static_cast<juce::uint32>(text.getHexValue32()));
}
