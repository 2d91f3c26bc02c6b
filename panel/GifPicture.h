#pragma once

#include <juce_graphics/juce_graphics.h>

#include <optional>
#include <utility>

// GIF pictures through giflib, read record by record from a block of bytes: the first image of
// the file, as JUCE's GIF loader presents it (the image descriptor's size, the transparent colour
// of a graphic control extension before it, interlaced rows in their places). JUCE's own loader
// reads before its buffer on every file and follows code chains without bound on hostile ones;
// these pictures come from strangers' files. Nothing is allocated from the sizes a file states
// except the picture itself, which the caller has bounded, and one row of it.
struct GifPicture
{
    // Width and height of the first image descriptor; nothing when there is none.
    static std::optional<std::pair<int, int>> readSize(const juce::uint8* data, size_t size);

    // The first image (ARGB when it has a transparent colour, RGB otherwise), or an invalid image
    // when the file does not decode to its last row, when the image does not lie inside the
    // file's logical screen, or when that screen holds more than maximumScreenPixels.
    static juce::Image decode(const juce::uint8* data, size_t size, juce::int64 maximumScreenPixels);
};
