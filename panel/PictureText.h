#pragma once

#include <juce_core/juce_core.h>

// A picture written into a layout as text: JUCE's MemoryBlock base-64 form, the byte count in
// decimal, a '.', then the bytes as 6-bit groups of the alphabet
// ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+", least significant bits
// first. Characters outside '+' to 'z' (line breaks, blanks) are skipped; others in that span
// that are not in the alphabet count as 0.
struct PictureText
{
    // The bytes the text holds. Never more than the text can carry: a count larger than the
    // characters after the '.' can fill gives only the bytes they fill (the rest would be zeros),
    // and a negative count gives none. Text without a '.' gives no bytes.
    static juce::MemoryBlock decode(juce::StringRef text);

    // The text form of the bytes, as JUCE writes it (MemoryBlock::toBase64Encoding).
    static juce::String encode(const void* data, size_t size);
};
