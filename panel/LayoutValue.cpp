#include "LayoutValue.h"

#include <charconv>
#include <limits>
#include <string>
#include <string_view>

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
    // Read with the standard library's locale-free reader: the framework's adds up a long
    // exponent's digits in an int, which overflows (a fuzzed layout found it). Leading blanks and
    // a '+' are taken as the framework takes them; what follows the number is ignored; a number
    // beyond the range of a double reads as an infinity, or 0 when it is too small.
    const std::string utf8 = text.toStdString();
    const char* p = utf8.c_str();
    while (juce::CharacterFunctions::isWhitespace(static_cast<juce::juce_wchar>(static_cast<unsigned char>(*p))))
        ++p;
    const char* const end = utf8.c_str() + utf8.size();
    if (*p == '+' && p + 1 < end && p[1] != '-')
        ++p;
    double value = 0.0;
    const auto [stop, error] = std::from_chars(p, end, value);
    if (error == std::errc::result_out_of_range)
    {
        // Too large or too small: the exponent's sign says which.
        const std::string_view number(p, static_cast<size_t>(stop - p));
        const auto exponent = number.find_first_of("eE");
        const bool tiny =
            exponent != std::string_view::npos && exponent + 1 < number.size() && number[exponent + 1] == '-';
        if (tiny)
            return 0.0;
        return *p == '-' ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    }
    return error == std::errc() ? value : 0.0;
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
