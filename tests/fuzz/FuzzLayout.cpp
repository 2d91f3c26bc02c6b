// libFuzzer entry: any bytes as a panel layout, read with its picture store; input that starts
// with a zero byte is instead one picture file for the picture decoder (an instrument's
// background takes that path). Besides what the sanitizers catch, the reader's promises are
// checked: sizes within their limits, no picture larger than allowed, every control's picture
// one of the store's.

#include "LayoutReader.h"
#include "PictureDecoder.h"

#include <cstdint>
#include <cstdlib>

namespace
{
void check(bool condition)
{
    if (!condition)
        std::abort();
}

// Reads every pixel, so a picture whose memory was never filled in shows up under the sanitizers.
void touch(const juce::Image& picture)
{
    check(static_cast<juce::int64>(picture.getWidth()) * picture.getHeight() <= PictureDecoder::maximumPixels);
    const juce::Image::BitmapData pixels(picture, juce::Image::BitmapData::readOnly);
    volatile juce::uint32 sum = 0;
    for (int y = 0; y < pixels.height; ++y)
        for (int x = 0; x < pixels.width; ++x)
            sum = sum + pixels.getPixelColour(x, y).getARGB();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 0 && data[0] == 0)
    {
        PictureDecoder decoder;
        const auto picture = decoder.decode(data + 1, size - 1);
        if (picture.isValid())
            touch(picture);
        return 0;
    }

    const auto layout = LayoutReader::read(std::string(reinterpret_cast<const char*>(data), size));
    if (layout.hasError())
    {
        check(layout.controls.empty() && layout.pictures.isEmpty());
        return 0;
    }
    check(layout.width >= 0 && layout.width <= PanelLayout::maximumWidth);
    check(layout.height >= 0 && layout.height <= PanelLayout::maximumHeight);
    juce::int64 pixels = 0;
    for (const auto& picture : layout.pictures)
    {
        touch(picture);
        pixels += static_cast<juce::int64>(picture.getWidth()) * picture.getHeight();
    }
    check(pixels <= PictureDecoder::maximumTotalPixels);
    for (const auto& control : layout.controls)
    {
        check(control.bounds.getWidth() >= 0 && control.bounds.getHeight() >= 0);
        check(std::abs(control.bounds.getX()) <= LayoutReader::maximumCoordinate);
        check(std::abs(control.bounds.getY()) <= LayoutReader::maximumCoordinate);
        if (control.picture.isValid())
            check(layout.pictures.contains(control.picture));
        if (control.keyRange)
            check(control.keyRange->low >= 0 && control.keyRange->low <= 127 && control.keyRange->high >= 0
                  && control.keyRange->high <= 127);
    }
    return 0;
}
