/*
 * Decodes a PNG held in memory in two steps: Reader::read() runs libpng and fills a buffer of RGBA
 * rows, then toImage() copies these into a JUCE image without calling libpng again. libpng pulls
 * its bytes through readFromSource(), and its errors leave through fail(), which jumps back into
 * read(). That jump is valid only while read() is running, so libpng calls that can fail belong
 * inside it, after the setjmp.
 */
#include <csetjmp>
#include <png.h>

#include "PngPicture.h"

#include <vector>

namespace
{
[[noreturn]] void fail(png_structp png, png_const_charp)
{
    // libpng requires that an error handler does not return, so this jumps to the setjmp in
    // read().
    png_longjmp(png, 1);
}

void ignoreWarning(png_structp, png_const_charp)
{
}

struct Source
{
    const juce::uint8* data;
    size_t size;
    size_t position = 0;
};

void readFromSource(png_structp png, png_bytep out, size_t length)
{
    auto* source = static_cast<Source*>(png_get_io_ptr(png));
    // position never passes size, so the subtraction cannot wrap, whereas position + length could.
    if (length > source->size - source->position)
        png_error(png, "unexpected end of data");
    std::memcpy(out, source->data + source->position, length);
    source->position += length;
}

// One libpng read over a block of bytes. The return point is set inside read(), and everything
// the steps after it change lives in this object, not on read()'s own stack.
class Reader
{
public:
    Reader(const juce::uint8* data, size_t size) : source{data, size}
    {
        png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, fail, ignoreWarning);
        if (png != nullptr)
            info = png_create_info_struct(png);
    }

    // Also runs after a failed read, so read() can return early without freeing anything.
    ~Reader() { png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr); }

    bool read(juce::int64 maximumPixels)
    {
        if (png == nullptr || info == nullptr)
            return false;
        // Gives 0 when the return point is set and 1 when fail() jumps here. The jump runs no
        // destructors, which is why the buffers are members and not locals of read().
        if (setjmp(png_jmpbuf(png)) != 0)
            return false;

        png_set_read_fn(png, &source, readFromSource);
        png_set_chunk_malloc_max(png, PngPicture::maximumChunkBytes);
        png_read_info(png, info);
        width = png_get_image_width(png, info);
        height = png_get_image_height(png, info);
        if (width == 0 || height == 0 || static_cast<juce::int64>(width) * height > maximumPixels)
            return false;

        // The transformations JUCE's loader asks for: eight-bit RGBA whatever the file holds.
        const int bitDepth = png_get_bit_depth(png, info);
        const int colourType = png_get_color_type(png, info);
        if (bitDepth == 16)
            png_set_strip_16(png);
        if (colourType == PNG_COLOR_TYPE_PALETTE || bitDepth < 8)
            png_set_expand(png);
        if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA)
            png_set_gray_to_rgb(png);
        // Taken from the file's own description, before the filler added below gives each picture
        // a fourth channel.
        hasAlpha = (colourType & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS) != 0;
        if (png_get_valid(png, info, PNG_INFO_tRNS) != 0)
            png_set_expand(png);
        // Adds an opaque alpha byte only where the file brings no alpha, so each pixel ends up as
        // four bytes.
        png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
        png_set_interlace_handling(png);
        png_read_update_info(png, info);
        // The row size now reflects the transformations. libpng writes this many bytes through
        // each row pointer, so any other size would not fit the buffer laid out below.
        if (png_get_rowbytes(png, info) != static_cast<size_t>(width) * 4)
            return false;

        pixels.resize(static_cast<size_t>(width) * height * 4);
        rows.resize(height);
        // The rows point into pixels, which must not be resized afterwards. With width 3, row 2
        // starts at byte 24.
        for (size_t y = 0; y < height; ++y)
            rows[y] = pixels.data() + y * width * 4;
        png_read_image(png, rows.data());
        // Reads on to the end of the file's chunks; an error there, such as data that stops early,
        // still rejects the picture.
        png_read_end(png, nullptr);
        return true;
    }

    // Needs a read() that returned true, as rows is filled only there.
    juce::Image toImage() const
    {
        juce::Image image(hasAlpha ? juce::Image::ARGB : juce::Image::RGB, static_cast<int>(width),
                          static_cast<int>(height), false);
        const juce::Image::BitmapData bitmap(image, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < bitmap.height; ++y)
        {
            const auto* rgba = rows[static_cast<size_t>(y)];
            for (int x = 0; x < bitmap.width; ++x, rgba += 4)
            {
                auto* p = bitmap.getPixelPointer(x, y);
                if (hasAlpha)
                {
                    auto* argb = reinterpret_cast<juce::PixelARGB*>(p);
                    argb->setARGB(rgba[3], rgba[0], rgba[1], rgba[2]);
                    // JUCE's ARGB pixels hold colours already multiplied by alpha: red 255 at
                    // alpha 128 is stored as about half.
                    argb->premultiply();
                }
                else
                    reinterpret_cast<juce::PixelRGB*>(p)->setARGB(0xff, rgba[0], rgba[1], rgba[2]);
            }
        }
        return image;
    }

private:
    Source source;
    png_structp png = nullptr;
    png_infop info = nullptr;
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    bool hasAlpha = false;
    std::vector<png_byte> pixels;
    std::vector<png_bytep> rows;
};
}  // namespace

juce::Image PngPicture::decode(const juce::uint8* data, size_t size, juce::int64 maximumPixels)
{
    Reader reader(data, size);
    if (!reader.read(maximumPixels))
        return {};
    return reader.toImage();
}
