#pragma once

#include <juce_core/juce_core.h>

#include <filesystem>
#include <string>

// Text read from instrument files (names of instruments, companies and groups), and paths handed
// to the plain C++ readers.
namespace FileText
{
// The text of the bytes: UTF-8 when they are valid UTF-8, otherwise byte by byte, so that
// strangers' text in another encoding still shows instead of vanishing. Any thread.
juce::String toString(const std::string& bytes);

// The file's path as the standard library takes it, from its UTF-8 text on every platform. Any
// thread.
std::filesystem::path pathOf(const juce::File& file);
}  // namespace FileText
