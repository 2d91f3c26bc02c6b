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

std::filesystem::path pathOf(const juce::File& file)
{
    const auto* utf8 = file.getFullPathName().toRawUTF8();
    return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(utf8)));
}
}  // namespace FileText
