#include "GifPicture.h"

#include <array>
#include <vector>

namespace
{
// The parts of a GIF file up to the first image's pixel data, read as JUCE's loader reads them.
struct GifLayout
{
    int width = 0;
    int height = 0;
    bool interlaced = false;
    int transparent = -1;
    std::array<juce::PixelARGB, 256> palette{};
    juce::MemoryInputStream* pixelData = nullptr;
};

int littleEndian16(const juce::uint8* p)
{
    return p[0] | (p[1] << 8);
}

void readPalette(juce::MemoryInputStream& in, int count, std::array<juce::PixelARGB, 256>& palette)
{
    for (int i = 0; i < count; ++i)
    {
        juce::uint8 rgb[3]{};
        in.read(rgb, 3);
        palette[static_cast<size_t>(i)].setARGB(0xff, rgb[0], rgb[1], rgb[2]);
    }
}

// One data sub-block: its length, then its bytes. -1 at the end of the data.
int readDataBlock(juce::MemoryInputStream& in, juce::uint8* block)
{
    juce::uint8 length = 0;
    if (in.read(&length, 1) != 1)
        return -1;
    if (length == 0 || in.read(block, length) == length)
        return length;
    return -1;
}

// Walks to the first image descriptor; false when the file has none.
bool findImage(juce::MemoryInputStream& in, GifLayout& gif)
{
    juce::uint8 head[13];
    if (in.read(head, 13) != 13 || (std::memcmp(head, "GIF87a", 6) != 0 && std::memcmp(head, "GIF89a", 6) != 0)
        || littleEndian16(head + 6) == 0 || littleEndian16(head + 8) == 0)
        return false;
    if ((head[10] & 0x80) != 0)
        readPalette(in, 2 << (head[10] & 7), gif.palette);

    for (;;)
    {
        juce::uint8 introducer = 0;
        if (in.read(&introducer, 1) != 1 || introducer == ';')
            return false;
        if (introducer == '!')
        {
            juce::uint8 label = 0;
            if (in.read(&label, 1) != 1)
                return false;
            juce::uint8 block[256];
            int length = 0;
            if (label == 0xf9)
            {
                length = readDataBlock(in, block);
                if (length < 0)
                    continue;
                if (length >= 4 && (block[0] & 1) != 0)
                    gif.transparent = block[3];
            }
            do
                length = readDataBlock(in, block);
            while (length > 0);
            if (length < 0)
                return false;
            continue;
        }
        if (introducer != ',')
            continue;

        juce::uint8 descriptor[9];
        if (in.read(descriptor, 9) != 9)
            return false;
        gif.width = littleEndian16(descriptor + 4);
        gif.height = littleEndian16(descriptor + 6);
        gif.interlaced = (descriptor[8] & 0x40) != 0;
        if ((descriptor[8] & 0x80) != 0)
            readPalette(in, 2 << (descriptor[8] & 7), gif.palette);
        return true;
    }
}

// The image's code stream: the minimum code size, then sub-blocks up to an empty one or the end.
std::vector<juce::uint8> readCodeStream(juce::MemoryInputStream& in, int& minimumCodeSize)
{
    std::vector<juce::uint8> codes;
    juce::uint8 size = 0;
    if (in.read(&size, 1) != 1)
        return codes;
    minimumCodeSize = size;
    juce::uint8 block[256];
    for (int length; (length = readDataBlock(in, block)) > 0;)
        codes.insert(codes.end(), block, block + length);
    return codes;
}

// The row of the n-th row of pixel data: interlaced images send every eighth row from 0, every
// eighth from 4, every fourth from 2, then every second from 1.
int rowOf(int n, int height, bool interlaced)
{
    if (!interlaced)
        return n;
    constexpr int starts[] = {0, 4, 2, 1};
    constexpr int steps[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
    {
        const int rows = height > starts[pass] ? (height - starts[pass] + steps[pass] - 1) / steps[pass] : 0;
        if (n < rows)
            return starts[pass] + n * steps[pass];
        n -= rows;
    }
    return -1;
}

// LZW decoding into the image, one colour index per pixel in row order.
class PixelWriter
{
public:
    PixelWriter(juce::Image& image, const GifLayout& layout)
        : pixels(image, juce::Image::BitmapData::writeOnly), gif(layout), alpha(image.hasAlphaChannel())
    {
    }

    bool done() const { return row >= pixels.height; }

    void write(int index)
    {
        if (done())
            return;
        const int y = rowOf(row, pixels.height, gif.interlaced);
        auto colour = gif.palette[static_cast<size_t>(index)];
        if (index == gif.transparent)
            colour.setARGB(0, 0, 0, 0);
        auto* p = pixels.getPixelPointer(column, y);
        if (alpha)
            reinterpret_cast<juce::PixelARGB*>(p)->set(colour);
        else
            reinterpret_cast<juce::PixelRGB*>(p)->set(colour);
        if (++column == pixels.width)
        {
            column = 0;
            ++row;
        }
    }

private:
    const juce::Image::BitmapData pixels;
    const GifLayout& gif;
    const bool alpha;
    int row = 0;
    int column = 0;
};

void decodePixels(const std::vector<juce::uint8>& stream, int minimumCodeSize, PixelWriter& out)
{
    constexpr int maximumCodes = 4096;
    const int clear = 1 << minimumCodeSize;
    const int end = clear + 1;
    // Each code's string is the string of its prefix code plus one index; every prefix is a code
    // made earlier, so a chain walks down to a single index in fewer than maximumCodes steps.
    std::array<juce::uint16, maximumCodes> prefix{};
    std::array<juce::uint8, maximumCodes> suffix{};
    std::array<juce::uint8, maximumCodes> first{};
    std::array<juce::uint8, maximumCodes> expanded{};
    for (int i = 0; i < clear; ++i)
        suffix[static_cast<size_t>(i)] = first[static_cast<size_t>(i)] = static_cast<juce::uint8>(i);

    int codeSize = minimumCodeSize + 1;
    int next = clear + 2;
    int previous = -1;
    size_t bit = 0;
    const size_t bits = stream.size() * 8;

    while (!out.done() && bit + static_cast<size_t>(codeSize) <= bits)
    {
        int code = 0;
        for (int b = 0; b < codeSize; ++b, ++bit)
            code |= ((stream[bit / 8] >> (bit % 8)) & 1) << b;

        if (code == clear)
        {
            codeSize = minimumCodeSize + 1;
            next = clear + 2;
            previous = -1;
            continue;
        }
        if (code == end)
            return;

        int stringCode = code;
        juce::uint8 firstIndex;
        if (previous < 0)
        {
            if (code >= clear)
                return;  // the first code after a clear must be an index
            firstIndex = static_cast<juce::uint8>(code);
        }
        else if (code < next)
            firstIndex = first[static_cast<size_t>(code)];
        else if (code == next)
        {
            // The code being defined right now: the previous string and its own first index.
            firstIndex = first[static_cast<size_t>(previous)];
            stringCode = previous;
        }
        else
            return;  // a code not yet defined

        int length = 0;
        int c = stringCode;
        for (; c >= clear; c = prefix[static_cast<size_t>(c)])
            expanded[static_cast<size_t>(length++)] = suffix[static_cast<size_t>(c)];
        expanded[static_cast<size_t>(length++)] = static_cast<juce::uint8>(c);
        while (length > 0)
            out.write(expanded[static_cast<size_t>(--length)]);
        if (stringCode != code)
            out.write(firstIndex);

        if (previous >= 0 && next < maximumCodes)
        {
            prefix[static_cast<size_t>(next)] = static_cast<juce::uint16>(previous);
            suffix[static_cast<size_t>(next)] = firstIndex;
            first[static_cast<size_t>(next)] = first[static_cast<size_t>(previous)];
            if (++next == (1 << codeSize) && codeSize < 12)
                ++codeSize;
        }
        previous = code;
    }
}
}  // namespace

std::optional<std::pair<int, int>> GifPicture::readSize(const juce::uint8* data, size_t size)
{
    juce::MemoryInputStream in(data, size, false);
    GifLayout gif;
    if (!findImage(in, gif))
        return std::nullopt;
    return std::pair{gif.width, gif.height};
}

juce::Image GifPicture::decode(const juce::uint8* data, size_t size)
{
    juce::MemoryInputStream in(data, size, false);
    GifLayout gif;
    if (!findImage(in, gif) || gif.width == 0 || gif.height == 0)
        return {};
    int minimumCodeSize = 0;
    const auto stream = readCodeStream(in, minimumCodeSize);
    // Indexes must fit the 256-entry palette.
    if (minimumCodeSize < 1 || minimumCodeSize > 8)
        return {};

    const bool transparent = gif.transparent >= 0;
    juce::Image image(transparent ? juce::Image::ARGB : juce::Image::RGB, gif.width, gif.height, true);
    PixelWriter writer(image, gif);
    decodePixels(stream, minimumCodeSize, writer);
    return image;
}
