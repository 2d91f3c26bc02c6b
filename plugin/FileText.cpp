#include "FileText.h"

#include <limits>

namespace FileText
{
std::optional<juce::String> fromUtf8(const char* bytes, size_t size)
{
    if (size == 0)
        return juce::String();
    if (size > (size_t)std::numeric_limits<int>::max() || !juce::CharPointer_UTF8::isValidString(bytes, (int)size))
        return std::nullopt;
    // The check above takes sequences whole, not their shortest form (nor a zero byte inside,
    // which ends the text early): the characters, written again, must take the bytes given.
    auto text = juce::String::fromUTF8(bytes, (int)size);
    if (text.getNumBytesAsUTF8() != size)
        return std::nullopt;
    return text;
}

juce::String toString(const std::string& bytes)
{
    if (auto text = fromUtf8(bytes.data(), bytes.size()))
        return *text;
    juce::String text;
    for (const char c : bytes)
        text += juce::String::charToString((juce::juce_wchar) static_cast<unsigned char>(c));
    return text;
}

std::filesystem::path pathOf(const juce::File& file)
{
    const auto* utf8 = file.getFullPathName().toRawUTF8();
    return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(utf8)));
}
}  // namespace FileText
