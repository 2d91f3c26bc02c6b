/*
 * Turns raw bytes into text, falling back to one character per byte: a lone 0xE9 is not UTF-8 and
 * becomes U+00E9.
 */
#include "FileText.h"

namespace FileText
{
juce::String toString(const std::string& bytes)
{
    if (juce::CharPointer_UTF8::isValidString(bytes.data(), (int)bytes.size()))
        return juce::String::fromUTF8(bytes.data(), (int)bytes.size());
    juce::String text;
    for (const char c : bytes)
        text += juce::String::charToString((juce::juce_wchar) static_cast<unsigned char>(c));
    return text;
}
}  // namespace FileText
