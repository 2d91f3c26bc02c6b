// libjpeg's header wants the standard C declarations first, and its own names outside JUCE's.
#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>

#include "JpegPicture.h"

namespace
{
struct ErrorManager
{
    // Must stay the first member: libjpeg keeps a pointer to it, and jumpOut casts that pointer
    // back to the whole ErrorManager.
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// libjpeg requires that its fatal error handler never returns. The jump makes the setjmp reached
// last return 1, so its function must still be running.
[[noreturn]] void jumpOut(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}

void ignoreMessage(j_common_ptr, int)
{
}
void ignoreOutput(j_common_ptr)
{
}

// libjpeg calls this repeatedly while it works through the data. Scan 100 still passes; scan 101
// ends the decode like a fatal error.
void limitScans(j_common_ptr info)
{
    const auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
    if (decompress->input_scan_number > JpegPicture::maximumScans)
        jumpOut(info);
}

// One libjpeg decompressor over a block of bytes. Every step that may fail sets its own return
// point; the objects the steps touch after it live outside them, so the jump skips no
// destructor.
class Decompressor
{
public:
    Decompressor(const juce::uint8* data, size_t size)
    {
        // Fills in every default handler, so the replacements below have to come after it.
        info.err = jpeg_std_error(&errors.manager);
        errors.manager.error_exit = jumpOut;
        errors.manager.emit_message = ignoreMessage;
        errors.manager.output_message = ignoreOutput;
        progress.progress_monitor = limitScans;
        if (setjmp(errors.jump) != 0)
            return;
        jpeg_create_decompress(&info);
        // Set only once creation has returned, so the destructor never destroys a struct that an
        // error left half made.
        created = true;
        // Creation zeroes the struct apart from its error manager, so the monitor can only be
        // attached now.
        info.progress = &progress;
        // The bytes are not copied: they must outlive this object, since readInto still reads from
        // them.
        jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
        readHeader();
    }

    ~Decompressor()
    {
        if (created)
            jpeg_destroy_decompress(&info);
    }

    bool hasHeader() const { return headerRead; }
    int width() const { return static_cast<int>(info.image_width); }
    int height() const { return static_cast<int>(info.image_height); }

    bool readInto(juce::Image& image)
    {
        const juce::Image::BitmapData pixels(image, juce::Image::BitmapData::writeOnly);
        // The return points set during construction died with their functions, so this call needs
        // its own.
        if (setjmp(errors.jump) != 0)
            return false;
        // Reading the header picks a default output colour space, so this must follow it. A file
        // libjpeg cannot convert to RGB fails in the start call.
        info.out_color_space = JCS_RGB;
        jpeg_start_decompress(&info);
        if (static_cast<int>(info.output_width) != pixels.width || static_cast<int>(info.output_height) != pixels.height
            || info.output_components != 3)
            return false;
        // One row at a time through a row of libjpeg's own, freed with the decompressor.
        JSAMPARRAY row =
            (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE, info.output_width * 3, 1);
        while (info.output_scanline < info.output_height)
        {
            // Taken before the read, which advances output_scanline.
            const int y = static_cast<int>(info.output_scanline);
            if (jpeg_read_scanlines(&info, row, 1) != 1)
                return false;
            for (int x = 0; x < pixels.width; ++x)
            {
                const JSAMPLE* rgb = row[0] + 3 * x;
                reinterpret_cast<juce::PixelRGB*>(pixels.getPixelPointer(x, y))->setARGB(0xff, rgb[0], rgb[1], rgb[2]);
            }
        }
        return true;
    }

private:
    void readHeader()
    {
        if (setjmp(errors.jump) != 0)
            return;
        // The dimensions are unsigned in libjpeg; the upper limit keeps the int casts in width()
        // and height() from turning negative.
        headerRead = jpeg_read_header(&info, TRUE) == JPEG_HEADER_OK && info.image_width > 0 && info.image_height > 0
                     && info.image_width <= INT32_MAX && info.image_height <= INT32_MAX;
    }

    jpeg_decompress_struct info{};
    ErrorManager errors{};
    jpeg_progress_mgr progress{};
    bool created = false;
    bool headerRead = false;
};
}  // namespace

std::optional<std::pair<int, int>> JpegPicture::readSize(const juce::uint8* data, size_t size)
{
    Decompressor decompressor(data, size);
    if (!decompressor.hasHeader())
        return std::nullopt;
    return std::pair{decompressor.width(), decompressor.height()};
}

juce::Image JpegPicture::decode(const juce::uint8* data, size_t size)
{
    Decompressor decompressor(data, size);
    if (!decompressor.hasHeader())
        return {};
    // Left uncleared, because success means every row was written and a failed decode discards the
    // image.
    juce::Image image(juce::Image::RGB, decompressor.width(), decompressor.height(), false);
    if (!decompressor.readInto(image))
        return {};
    return image;
}
