#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

// Text read from instrument files (names of instruments, companies and groups), and paths handed
// to the plain C++ readers.
namespace FileText
{
// The text of the bytes when they are UTF-8 with every character in its shortest form, as JUCE
// writes it; none otherwise. Any thread. A string JUCE holds must be in that form: it copies a
// string's bytes as they are but sizes the copy by the characters they decode to, so a
// character written longer than needed (an overlong form, which JUCE's own check lets through)
// would overflow the copy in the next substring or path operation.
std::optional<juce::String> fromUtf8(const char* bytes, size_t size);

// The text of the bytes: UTF-8 when they are valid UTF-8 (as fromUtf8 takes it), otherwise
// byte by byte, so that strangers' text in another encoding still shows instead of vanishing.
// Any thread.
juce::String toString(const std::string& bytes);

// The file's path as the standard library takes it, from its UTF-8 text on every platform. Any
// thread.
std::filesystem::path pathOf(const juce::File& file);
}  // namespace FileText
