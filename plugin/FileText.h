#pragma once

#include <juce_core/juce_core.h>

#include <string>

// Text read from instrument files (names of instruments, companies and groups).
namespace FileText
{
// The text of the bytes: UTF-8 when they are valid UTF-8, otherwise byte by byte, so that
// strangers' text in another encoding still shows instead of vanishing. Any thread.
juce::String toString(const std::string& bytes);
}  // namespace FileText
