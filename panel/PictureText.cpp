#include "PictureText.h"

#include "LayoutValue.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

namespace
{
// The value of each character from '+' (43) to 'z' (122); 0 for those not in the alphabet.
constexpr int firstCharacter = '+';
constexpr int lastCharacter = 'z';

constexpr std::array<juce::uint8, lastCharacter - firstCharacter + 1> values = []
{
    std::array<juce::uint8, lastCharacter - firstCharacter + 1> table{};
    constexpr const char* alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
    for (int k = 0; alphabet[k] != 0; ++k)
        table[static_cast<size_t>(alphabet[k] - firstCharacter)] = static_cast<juce::uint8>(k);
    return table;
}();
}  // namespace

juce::MemoryBlock PictureText::decode(juce::StringRef text)
{
    // Read byte by byte up to the text's end: the alphabet is ASCII, and a stranger's layout may
    // hold bytes that are not UTF-8, over which a character iterator would step past the end.
    const std::string_view raw(text.text.getAddress());
    const auto dot = raw.find('.');
    if (dot == std::string_view::npos)
        return {};

    // The count is read as atoi reads it, which stops at the first byte that is not part of a
    // number: any byte outside ASCII becomes one such byte.
    std::string countText(raw.substr(0, dot));
    for (auto& c : countText)
        if (static_cast<unsigned char>(c) >= 0x80)
            c = '?';
    const int count = LayoutValue::integer(countText.c_str());
    if (count <= 0)
        return {};

    // Only characters in the alphabet's span carry bits; count them before allocating, so the
    // block is never larger than the text justifies.
    const std::string_view symbolsText = raw.substr(dot + 1);
    const auto carriesBits = [](char c)
    { return static_cast<int>(c) >= firstCharacter && static_cast<int>(c) <= lastCharacter; };
    const auto symbols = static_cast<size_t>(std::count_if(symbolsText.begin(), symbolsText.end(), carriesBits));
    const size_t size = std::min(static_cast<size_t>(count), (symbols * 6 + 7) / 8);

    juce::MemoryBlock bytes(size, true);
    auto* out = static_cast<juce::uint8*>(bytes.getData());
    size_t bit = 0;
    for (const char c : symbolsText)
    {
        if (bit / 8 >= size)
            break;
        if (!carriesBits(c))
            continue;
        // Six bits, least significant first, into a little-endian bit stream.
        const unsigned value = values[static_cast<size_t>(c - firstCharacter)];
        for (unsigned b = 0; b < 6 && bit / 8 < size; ++b, ++bit)
            if ((value >> b) & 1u)
                out[bit / 8] |= static_cast<juce::uint8>(1u << (bit % 8));
    }
    return bytes;
}

juce::String PictureText::encode(const void* data, size_t size)
{
    return juce::MemoryBlock(data, size).toBase64Encoding();
}
