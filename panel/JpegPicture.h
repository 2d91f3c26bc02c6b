#pragma once

#include <juce_graphics/juce_graphics.h>

#include <optional>
#include <utility>

// JPEG pictures through libjpeg, with its errors ending the decode. (JUCE's own JPEG loader
// lets libjpeg carry on after a fatal error, which hostile files turn into writes past the
// library's tables; these pictures come from strangers' files.)
struct JpegPicture
{
    // Width and height from the frame header, as libjpeg reads them; nothing when it cannot.
    static std::optional<std::pair<int, int>> readSize(const juce::uint8* data, size_t size);

    // The picture as an RGB image, or an invalid image.
    static juce::Image decode(const juce::uint8* data, size_t size);

    // Progressive files may hold any number of scans, each a pass over the whole picture; real
    // encoders write about ten.
    static constexpr int maximumScans = 100;
};
