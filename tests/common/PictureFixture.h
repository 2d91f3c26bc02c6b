#pragma once

// Small pictures for tests and seed corpora: a drawing with curves, gradients and transparency,
// encoded by JUCE's PNG or JPEG writer, and GIF files written here (JUCE writes none).

#include <juce_graphics/juce_graphics.h>

#include <functional>

namespace picturefixture
{
// An ellipse in a gradient from the demo blue to a half-transparent orange, crossed by a line.
inline juce::Image drawing(juce::Image::PixelFormat format, int width, int height)
{
    juce::Image image(format, width, height, true);
    juce::Graphics g(image);
    g.setGradientFill(juce::ColourGradient(juce::Colour(0xff2a6f97), 0.0f, 0.0f, juce::Colour(0x40ff8000),
                                           static_cast<float>(width), static_cast<float>(height), false));
    g.fillEllipse(image.getBounds().reduced(2).toFloat());
    g.setColour(juce::Colours::white);
    g.drawLine(0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height), 3.0f);
    return image;
}

inline juce::MemoryBlock encode(juce::ImageFileFormat& format, const juce::Image& image)
{
    juce::MemoryOutputStream out;
    format.writeImageToStream(image, out);
    return out.getMemoryBlock();
}

inline juce::MemoryBlock png(const juce::Image& image)
{
    juce::PNGImageFormat format;
    return encode(format, image);
}

// GIF files: one image, a four-colour global palette (black, red, green, white) and, when asked,
// a graphic control extension naming a transparent colour. The codes are written without
// compression: nine bits each, with a clear code before every 254 pixels so the code size never
// grows.
inline const juce::uint8 palette[4][3] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {255, 255, 255}};

// indexAt(x, y) gives each pixel's palette index (0 to 3). Rows are sent in interlaced order
// when asked; indexAt still names the pixel by its place in the picture.
inline juce::MemoryBlock gif(int width, int height, const std::function<int(int, int)>& indexAt,
                             bool interlaced = false, int transparent = -1)
{
    juce::MemoryOutputStream out;
    out.write("GIF89a", 6);
    out.writeShort(static_cast<short>(width));
    out.writeShort(static_cast<short>(height));
    out.writeByte(static_cast<char>(0x81));  // a global palette of 2 << 1 = 4 entries
    out.writeByte(0);
    out.writeByte(0);
    out.write(palette, sizeof palette);
    if (transparent >= 0)
    {
        const juce::uint8 control[] = {'!', 0xf9, 4, 1, 0, 0, static_cast<juce::uint8>(transparent), 0};
        out.write(control, sizeof control);
    }
    out.writeByte(',');
    out.writeShort(0);
    out.writeShort(0);
    out.writeShort(static_cast<short>(width));
    out.writeShort(static_cast<short>(height));
    out.writeByte(interlaced ? 0x40 : 0);
    out.writeByte(8);  // minimum code size: indexes are 8-bit, codes start at 9 bits

    juce::Array<int> rows;
    if (interlaced)
    {
        for (const auto& [start, step] : {std::pair{0, 8}, std::pair{4, 8}, std::pair{2, 4}, std::pair{1, 2}})
            for (int y = start; y < height; y += step)
                rows.add(y);
    }
    else
        for (int y = 0; y < height; ++y)
            rows.add(y);

    juce::Array<int> codes;
    int sent = 0;
    for (const int y : rows)
        for (int x = 0; x < width; ++x, ++sent)
        {
            if (sent % 254 == 0)
                codes.add(256);
            codes.add(indexAt(x, y));
        }
    codes.add(257);

    juce::MemoryBlock packed;
    size_t bit = 0;
    for (const int code : codes)
        for (int b = 0; b < 9; ++b, ++bit)
        {
            if (bit / 8 >= packed.getSize())
                packed.append("\0", 1);
            if ((code >> b) & 1)
                static_cast<juce::uint8*>(packed.getData())[bit / 8] |= static_cast<juce::uint8>(1 << (bit % 8));
        }
    for (size_t at = 0; at < packed.getSize(); at += 255)
    {
        const auto length = std::min<size_t>(255, packed.getSize() - at);
        out.writeByte(static_cast<char>(length));
        out.write(static_cast<const char*>(packed.getData()) + at, length);
    }
    out.writeByte(0);
    out.writeByte(';');
    return out.getMemoryBlock();
}
}  // namespace picturefixture
