#pragma once

#include <juce_graphics/juce_graphics.h>

// PNG pictures through libpng, with its errors ending the decode. (The JUCE loader as Debian
// builds it lets libpng's error handler return into a finished stack frame on any damaged file;
// these pictures come from strangers' files.) The result is what JUCE's loader gives: an ARGB
// image with premultiplied pixels when the file has alpha or a transparent colour, RGB otherwise.
struct PngPicture
{
    // An invalid image when the file does not decode or its width × height exceeds maximumPixels.
    static juce::Image decode(const juce::uint8* data, size_t size, juce::int64 maximumPixels);

    // Text, colour profile and other side chunks are never given more memory than this.
    static constexpr size_t maximumChunkBytes = 8 << 20;
};
