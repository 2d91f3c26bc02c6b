#pragma once

#include <juce_graphics/juce_graphics.h>

#include <optional>

// Decodes the PNG, JPEG and GIF pictures of a layout and an instrument's background. They come
// from strangers' files, so a picture's size is read from its header before anything is
// allocated for it: one picture may hold at most maximumPixels, and no more than a small
// multiple of what its bytes could plausibly unpack to; the pictures one decoder is given
// together (one layout's store) at most maximumTotalPixels. A picture beyond these, or one that
// does not decode, gives an invalid image.
class PictureDecoder
{
public:
    static constexpr juce::int64 maximumPixels = 4096 * 4096;
    static constexpr juce::int64 maximumTotalPixels = 4 * maximumPixels;
    // Any picture may claim this many pixels, whatever its size in bytes...
    static constexpr juce::int64 pixelsAlwaysAllowed = 256 * 256;
    // ...and this many more per byte of its file, more than even a picture of one flat colour
    // packs into a byte (the tests hold a flat full-HD PNG and JPEG to it).
    static constexpr juce::int64 pixelsPerByte = 1024;

    enum class Format
    {
        png,
        jpeg,
        gif
    };

    struct Header
    {
        Format format;
        int width = 0;
        int height = 0;
    };

    // The format and size a picture file states, found the way the decoders find them; nothing
    // when the bytes are not a picture the decoders would read that far.
    static std::optional<Header> readHeader(const void* data, size_t size);

    explicit PictureDecoder(juce::int64 totalPixels = maximumTotalPixels) : budget(totalPixels) {}

    // The decoded picture, or an invalid image.
    juce::Image decode(const void* data, size_t size);

    // Pixels this decoder may still decode.
    juce::int64 pixelsLeft() const { return budget; }

private:
    juce::int64 budget;
};
