#pragma once

#include <juce_graphics/juce_graphics.h>

#include <optional>
#include <utility>

// GIF pictures: the first image of the file, as JUCE's GIF loader presents it (the image
// descriptor's size, the transparent colour of a graphic control extension before it, interlaced
// rows in their places), decoded here with every table and row index checked. JUCE's own loader
// reads before its buffer on every file and follows code chains without bound on hostile ones;
// these pictures come from strangers' files.
struct GifPicture
{
    // Width and height of the first image descriptor; nothing when there is none.
    static std::optional<std::pair<int, int>> readSize(const juce::uint8* data, size_t size);

    // The first image (ARGB when it has a transparent colour, RGB otherwise), or an invalid
    // image. Pixels that the data does not reach stay transparent black.
    static juce::Image decode(const juce::uint8* data, size_t size);
};
