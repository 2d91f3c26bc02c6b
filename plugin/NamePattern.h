#pragma once

#include <juce_core/juce_core.h>

// File-name patterns as the missing-sample search takes them: '*' stands for any run of
// characters, '?' for any one, and letters match without regard to case. The pattern comes from a
// stranger's file or state, so matching takes time in proportion to the name's length times the
// pattern's, never more (a backtracking matcher takes time exponential in the number of '*').
namespace NamePattern
{
bool matches(const juce::String& name, const juce::String& pattern);
}  // namespace NamePattern
