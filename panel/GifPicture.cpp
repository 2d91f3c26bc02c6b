// giflib's header is plain C; its names stay outside JUCE's.
#include <gif_lib.h>

#include "GifPicture.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <vector>

namespace
{
struct Source
{
    const juce::uint8* data;
    size_t size;
    size_t position = 0;
};

// giflib's input function: as many of the wanted bytes as are left. A short count is the end of
// the file to giflib, which fails the call that wanted them.
int readFromSource(GifFileType* gif, GifByteType* out, int length)
{
    auto* source = static_cast<Source*>(gif->UserData);
    const auto count = std::min(static_cast<size_t>(std::max(length, 0)), source->size - source->position);
    std::memcpy(out, source->data + source->position, count);
    source->position += count;
    return static_cast<int>(count);
}

// One giflib reader over a block of bytes, closed with it.
class Reader
{
public:
    Reader(const juce::uint8* data, size_t size) : source{data, size}
    {
        // giflib looks at the first three bytes only; the two versions are what JUCE's loader takes.
        if (size >= 6 && (std::memcmp(data, "GIF87a", 6) == 0 || std::memcmp(data, "GIF89a", 6) == 0))
            gif = DGifOpen(&source, readFromSource, nullptr);
    }

    ~Reader()
    {
        if (gif != nullptr)
            DGifCloseFile(gif, nullptr);
    }

    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // Reads up to the first image descriptor (its size, place and palette, and the code size of
    // its pixel data), taking the transparent colour from a graphic control extension before it.
    // False when the file has no image or ends or breaks before one.
    bool findImage()
    {
        if (gif == nullptr || gif->SWidth == 0 || gif->SHeight == 0)
            return false;
        for (;;)
        {
            GifRecordType type = UNDEFINED_RECORD_TYPE;
            if (DGifGetRecordType(gif, &type) == GIF_ERROR || type == TERMINATE_RECORD_TYPE)
                return false;
            if (type == IMAGE_DESC_RECORD_TYPE)
                return DGifGetImageDesc(gif) == GIF_OK;

            int code = 0;
            GifByteType* block = nullptr;  // giflib's own buffer: a length byte, then the data
            if (DGifGetExtension(gif, &code, &block) == GIF_ERROR)
                return false;
            GraphicsControlBlock control;
            if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr
                && DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK)
                transparent = control.TransparentColor;
            while (block != nullptr)
                if (DGifGetExtensionNext(gif, &block) == GIF_ERROR)
                    return false;
        }
    }

    const GifFileType& file() const { return *gif; }

    // The image's colours by index: its own palette or else the global one. Indexes that neither
    // covers, and the transparent one, are transparent black.
    std::array<juce::PixelARGB, 256> palette() const
    {
        std::array<juce::PixelARGB, 256> colours{};
        const auto* map = gif->Image.ColorMap != nullptr ? gif->Image.ColorMap : gif->SColorMap;
        for (int i = 0; map != nullptr && i < std::min(map->ColorCount, 256); ++i)
            colours[static_cast<size_t>(i)].setARGB(0xff, map->Colors[i].Red, map->Colors[i].Green,
                                                    map->Colors[i].Blue);
        if (transparent >= 0 && transparent < 256)
            colours[static_cast<size_t>(transparent)].setARGB(0, 0, 0, 0);
        return colours;
    }

    bool hasTransparency() const { return transparent >= 0; }

    bool readRow(std::vector<GifPixelType>& row)
    {
        return DGifGetLine(gif, row.data(), static_cast<int>(row.size())) == GIF_OK;
    }

private:
    Source source;
    GifFileType* gif = nullptr;
    int transparent = NO_TRANSPARENT_COLOR;
};

// Where the rows of pixel data go: interlaced images send every eighth row from 0, every eighth
// from 4, every fourth from 2, then every second from 1.
struct Pass
{
    int firstRow;
    int step;
};
constexpr Pass inOrder[] = {{0, 1}};
constexpr Pass interlacedPasses[] = {{0, 8}, {4, 8}, {2, 4}, {1, 2}};
}  // namespace

std::optional<std::pair<int, int>> GifPicture::readSize(const juce::uint8* data, size_t size)
{
    Reader reader(data, size);
    if (!reader.findImage())
        return std::nullopt;
    return std::pair{reader.file().Image.Width, reader.file().Image.Height};
}

juce::Image GifPicture::decode(const juce::uint8* data, size_t size, juce::int64 maximumScreenPixels)
{
    Reader reader(data, size);
    if (!reader.findImage())
        return {};
    const auto& gif = reader.file();
    const auto& place = gif.Image;
    // Every size here is read from 16 bits, so the sums cannot overflow.
    if (place.Width <= 0 || place.Height <= 0 || place.Left + place.Width > gif.SWidth
        || place.Top + place.Height > gif.SHeight
        || static_cast<juce::int64>(gif.SWidth) * gif.SHeight > maximumScreenPixels)
        return {};

    const auto colours = reader.palette();
    juce::Image image(reader.hasTransparency() ? juce::Image::ARGB : juce::Image::RGB, place.Width, place.Height,
                      false);
    const juce::Image::BitmapData pixels(image, juce::Image::BitmapData::writeOnly);
    const bool alpha = image.hasAlphaChannel();
    std::vector<GifPixelType> row(static_cast<size_t>(place.Width));
    for (const auto& pass : place.Interlace ? std::span<const Pass>(interlacedPasses) : std::span<const Pass>(inOrder))
        for (int y = pass.firstRow; y < pixels.height; y += pass.step)
        {
            if (!reader.readRow(row))
                return {};
            for (int x = 0; x < pixels.width; ++x)
            {
                const auto& colour = colours[row[static_cast<size_t>(x)]];
                auto* p = pixels.getPixelPointer(x, y);
                if (alpha)
                    reinterpret_cast<juce::PixelARGB*>(p)->set(colour);
                else
                    reinterpret_cast<juce::PixelRGB*>(p)->set(colour);
            }
        }
    return image;
}
