#include "NamePattern.h"

#include <vector>

namespace
{
bool sameLetter(juce::juce_wchar a, juce::juce_wchar b)
{
    return a == b || juce::CharacterFunctions::toLowerCase(a) == juce::CharacterFunctions::toLowerCase(b);
}
}  // namespace

bool NamePattern::matches(const juce::String& name, const juce::String& pattern)
{
    std::vector<juce::juce_wchar> text;
    std::vector<juce::juce_wchar> wanted;
    for (auto c = name.getCharPointer(); !c.isEmpty();)
        text.push_back(c.getAndAdvance());
    for (auto c = pattern.getCharPointer(); !c.isEmpty();)
        wanted.push_back(c.getAndAdvance());

    // The greedy match with one remembered star: on a mismatch the last star takes one more
    // character and the pattern resumes after it. Earlier stars never need to be revisited.
    size_t t = 0;
    size_t p = 0;
    size_t starAt = wanted.size();  // none yet
    size_t resumeText = 0;
    while (t < text.size())
    {
        if (p < wanted.size() && wanted[p] == '*')
        {
            starAt = p++;
            resumeText = t;
        }
        else if (p < wanted.size() && (wanted[p] == '?' || sameLetter(wanted[p], text[t])))
        {
            ++p;
            ++t;
        }
        else if (starAt != wanted.size())
        {
            p = starAt + 1;
            t = ++resumeText;
        }
        else
        {
            return false;
        }
    }
    while (p < wanted.size() && wanted[p] == '*')
        ++p;
    return p == wanted.size();
}
