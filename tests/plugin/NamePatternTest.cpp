// Sample-name patterns: '*' and '?' as wildcards, letters without regard to case, and an answer in
// bounded time whatever the pattern.
#include "NamePattern.h"

#include <gtest/gtest.h>

namespace
{
TEST(NamePattern, MatchesAsTheFrameworksWildcardsDoInBoundedTime)
{
    struct Case
    {
        const char* name;
        const char* pattern;
        bool matches;
    };
    const Case cases[] = {
        {"Loop 1.wav", "Loop 1.wav", true},
        {"Loop 1.wav", "loop 1.WAV", true},
        {"Loop 1.wav", "Loop ?.wav", true},
        {"Loop 1.wav", "*.wav", true},
        {"Loop 1.wav", "*", true},
        {"Loop 1.wav", "L*p*1*", true},
        {"Loop 1.wav", "Loop 1.wa", false},
        {"Loop 1.wav", "?Loop 1.wav", false},
        {"Loop 1.wav", "*.aif", false},
        {"", "*", true},
        {"", "", true},
        {"a", "", false},
        {"abcabd", "*abd", true},
        {"abcabd", "a*c*d", true},
        {"abcabd", "a*c*e", false},
        {"Grüße.wav", "GRÜSSE.wav", false},
        {"Grüße.wav", "grüße.WAV", true},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(NamePattern::matches(juce::CharPointer_UTF8(c.name), juce::CharPointer_UTF8(c.pattern)), c.matches)
            << c.name << " ~ " << c.pattern;
        EXPECT_EQ(juce::String(juce::CharPointer_UTF8(c.name))
                      .matchesWildcard(juce::String(juce::CharPointer_UTF8(c.pattern)), true),
                  c.matches)
            << "the framework's matcher on " << c.name << " ~ " << c.pattern;
    }
    // Forty stars before a letter the name lacks: the framework's matcher backtracks through every
    // way of placing them.
    const auto stars = juce::String::repeatedString("*a", 40) + "b";
    EXPECT_FALSE(NamePattern::matches(juce::String::repeatedString("a", 200), stars));
    EXPECT_TRUE(NamePattern::matches(juce::String::repeatedString("a", 200) + "b", stars));
}
}  // namespace
