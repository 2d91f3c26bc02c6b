#include "PictureText.h"

#include "LayoutValue.h"

#include <array>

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
    const auto dot = juce::CharacterFunctions::find(text.text, static_cast<juce::juce_wchar>('.'));
    if (dot.isEmpty())
        return {};

    const int count = LayoutValue::integer(juce::String(text.text, dot));
    if (count <= 0)
        return {};

    // Only characters in the alphabet's span carry bits; count them before allocating, so the
    // block is never larger than the text justifies.
    size_t symbols = 0;
    for (auto p = dot + 1; !p.isEmpty(); ++p)
        if (const auto c = static_cast<int>(*p); c >= firstCharacter && c <= lastCharacter)
            ++symbols;
    const size_t size = std::min(static_cast<size_t>(count), (symbols * 6 + 7) / 8);

    juce::MemoryBlock bytes(size, true);
    auto* out = static_cast<juce::uint8*>(bytes.getData());
    size_t bit = 0;
    for (auto p = dot + 1; !p.isEmpty() && bit / 8 < size; ++p)
    {
        const auto c = static_cast<int>(*p);
        if (c < firstCharacter || c > lastCharacter)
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
