/*
 * Checks the size a picture's header claims before its bytes go to the PNG, JPEG or GIF decoder.
 * decode takes format and size from readHeader, tests the pixel count against three limits and
 * only then dispatches. The remaining budget is shared by successive decode calls on one object,
 * so the order of the pictures can decide which still fit.
 */
#include "PictureDecoder.h"

#include "GifPicture.h"
#include "JpegPicture.h"
#include "PngPicture.h"

namespace
{
constexpr juce::uint8 pngName[] = {'P', 'N', 'G'};

juce::uint32 bigEndian32(const juce::uint8* p)
{
    // Each byte is widened before its shift, because a byte of 0x80 or more shifted by 24 would
    // not fit a signed int.
    return (juce::uint32(p[0]) << 24) | (juce::uint32(p[1]) << 16) | (juce::uint32(p[2]) << 8) | juce::uint32(p[3]);
}

// libpng reads the size from the IHDR chunk, which must come first, right after the signature.
std::optional<PictureDecoder::Header> pngHeader(const juce::uint8* bytes, size_t size)
{
    if (size < 24 || std::memcmp(bytes + 12, "IHDR", 4) != 0)
        return std::nullopt;
    const auto width = bigEndian32(bytes + 16);
    const auto height = bigEndian32(bytes + 20);
    // Sizes above INT32_MAX would turn negative in Header's int fields and slip under the pixel
    // limits.
    if (width == 0 || height == 0 || width > INT32_MAX || height > INT32_MAX)
        return std::nullopt;
    return PictureDecoder::Header{PictureDecoder::Format::png, static_cast<int>(width), static_cast<int>(height)};
}
}  // namespace

std::optional<PictureDecoder::Header> PictureDecoder::readHeader(const void* data, size_t size)
{
    // The formats are told apart as ImageFileFormat::loadFrom tells them apart, in its order.
    const auto* bytes = static_cast<const juce::uint8*>(data);
    if (bytes == nullptr || size <= 4)
        return std::nullopt;
    if (std::memcmp(bytes + 1, pngName, 3) == 0)
        return pngHeader(bytes, size);
    if (size >= 24 && bytes[0] == 0xff && bytes[1] == 0xd8 && bytes[2] == 0xff)
    {
        if (const auto size2 = JpegPicture::readSize(bytes, size))
            return Header{Format::jpeg, size2->first, size2->second};
        return std::nullopt;
    }
    if (bytes[0] == 'G' && bytes[1] == 'I' && bytes[2] == 'F')
    {
        if (const auto size2 = GifPicture::readSize(bytes, size))
            return Header{Format::gif, size2->first, size2->second};
    }
    return std::nullopt;
}

juce::Image PictureDecoder::decode(const void* data, size_t size)
{
    const auto header = readHeader(data, size);
    if (!header)
        return {};

    // Widened first, since 65536 × 65536 would overflow an int. A 1000-byte file may claim 65536 +
    // 1024 × 1000 = 1089536 pixels, so 1000 × 1000 passes and 1100 × 1000 is refused, leaving the
    // budget untouched.
    const auto pixels = static_cast<juce::int64>(header->width) * header->height;
    const auto plausible = pixelsAlwaysAllowed + pixelsPerByte * static_cast<juce::int64>(size);
    if (pixels > maximumPixels || pixels > plausible || pixels > budget)
        return {};
    // Counted before decoding: a picture that claims a size and then fails still cost the work.
    budget -= pixels;

    switch (header->format)
    {
        case Format::png:
            // The limit handed on is the count just charged, so the result cannot exceed what the
            // budget paid for.
            return PngPicture::decode(static_cast<const juce::uint8*>(data), size, pixels);
        case Format::jpeg:
            return JpegPicture::decode(static_cast<const juce::uint8*>(data), size);
        case Format::gif:
            return GifPicture::decode(static_cast<const juce::uint8*>(data), size, maximumPixels);
    }
    return {};
}
