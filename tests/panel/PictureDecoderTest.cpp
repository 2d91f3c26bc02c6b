// Picture decoding: PNG and JPEG give what JUCE's loaders give for sound files, GIF the pixels
// written, and pictures that claim absurd sizes or arrive damaged give nothing, before anything
// large is allocated.

#include "PictureDecoder.h"
#include "PictureFixture.h"
#include "PictureText.h"

#include <gtest/gtest.h>

#include <functional>
#include <tuple>

namespace
{
using picturefixture::drawing;
using picturefixture::encode;

void expectSamePixels(const juce::Image& actual, const juce::Image& expected)
{
    ASSERT_TRUE(actual.isValid());
    ASSERT_EQ(actual.getFormat(), expected.getFormat());
    ASSERT_EQ(actual.getBounds(), expected.getBounds());
    for (int y = 0; y < expected.getHeight(); ++y)
        for (int x = 0; x < expected.getWidth(); ++x)
            ASSERT_EQ(actual.getPixelAt(x, y), expected.getPixelAt(x, y)) << x << ", " << y;
}

// The decoders in JUCE, for comparison on files that are sound.
juce::Image decodedByJuce(juce::ImageFileFormat& format, const juce::MemoryBlock& bytes)
{
    juce::MemoryInputStream in(bytes, false);
    return format.decodeImage(in);
}

// A PNG head (signature and IHDR) stating any size, followed by a little filler.
juce::MemoryBlock pngClaiming(juce::uint32 width, juce::uint32 height)
{
    juce::MemoryOutputStream out;
    const juce::uint8 signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    out.write(signature, sizeof signature);
    out.writeIntBigEndian(static_cast<int>(width));
    out.writeIntBigEndian(static_cast<int>(height));
    const juce::uint8 rest[] = {8, 6, 0, 0, 0, 0, 0, 0, 0};
    out.write(rest, sizeof rest);
    out.writeRepeatedByte(0, 64);
    return out.getMemoryBlock();
}

// Byte offsets in the fixture's GIFs (no graphic control extension): the logical screen's size,
// then, after the four-colour palette, the image descriptor and the code size of its pixel data.
constexpr size_t gifScreenWidth = 6;
constexpr size_t gifScreenHeight = 8;
constexpr size_t gifImageLeft = 13 + 12 + 1;
constexpr size_t gifImageTop = gifImageLeft + 2;
constexpr size_t gifImageWidth = gifImageLeft + 4;
constexpr size_t gifImageHeight = gifImageLeft + 6;
constexpr size_t gifCodeSize = gifImageLeft + 9;

void setLittleEndian16(juce::MemoryBlock& bytes, size_t at, int value)
{
    bytes[at] = static_cast<char>(value & 0xff);
    bytes[at + 1] = static_cast<char>((value >> 8) & 0xff);
}

int gifPattern(int x, int y)
{
    return (x + 2 * y) % 4;
}
}  // namespace

TEST(PictureDecoder, PngAndJpegDecodeAsJuceDecodesThem)
{
    juce::PNGImageFormat png;
    juce::JPEGImageFormat jpeg;
    for (const auto format : {juce::Image::ARGB, juce::Image::RGB})
    {
        const auto bytes = encode(png, drawing(format, 37, 21));
        PictureDecoder decoder;
        expectSamePixels(decoder.decode(bytes.getData(), bytes.getSize()), decodedByJuce(png, bytes));
    }
    const auto bytes = encode(jpeg, drawing(juce::Image::RGB, 40, 24));
    PictureDecoder decoder;
    expectSamePixels(decoder.decode(bytes.getData(), bytes.getSize()), decodedByJuce(jpeg, bytes));
}

TEST(PictureDecoder, GifGivesThePixelsWritten)
{
    const auto indexAt = [](int x, int y) { return (x * 3 + y) % 4; };
    for (const bool interlaced : {false, true})
        for (const int transparent : {-1, 3})
        {
            SCOPED_TRACE(juce::String(interlaced ? "interlaced" : "in order") + ", transparent "
                         + juce::String(transparent));
            // More than 254 pixels, so the stream holds several clear codes.
            const auto bytes = picturefixture::gif(23, 19, indexAt, interlaced, transparent);
            PictureDecoder decoder;
            const auto picture = decoder.decode(bytes.getData(), bytes.getSize());
            ASSERT_TRUE(picture.isValid());
            EXPECT_EQ(picture.getFormat(), transparent >= 0 ? juce::Image::ARGB : juce::Image::RGB);
            ASSERT_EQ(picture.getBounds(), juce::Rectangle<int>(23, 19));
            for (int y = 0; y < 19; ++y)
                for (int x = 0; x < 23; ++x)
                {
                    const int index = indexAt(x, y);
                    const auto* rgb = picturefixture::palette[index];
                    const auto expected =
                        index == transparent ? juce::Colours::transparentBlack : juce::Colour(rgb[0], rgb[1], rgb[2]);
                    ASSERT_EQ(picture.getPixelAt(x, y), expected) << x << ", " << y;
                }
        }
}

TEST(PictureDecoder, CompressedStreamsWithRepeatedStrings)
{
    // A hand-made stream that uses table codes, the code being defined (KwKwK) and a growing code
    // size: indexes 1 1 1 1 1 1 ... as LZW writes them.
    // Codes (min size 2, clear 4, end 5): 4, 1, 6, 7, 8, 5 → 1, 11, 111, 1111 = ten pixels of 1.
    juce::MemoryOutputStream out;
    out.write("GIF87a", 6);
    out.writeShort(10);
    out.writeShort(1);
    out.writeByte(static_cast<char>(0x81));
    out.writeShort(0);
    out.write(picturefixture::palette, sizeof picturefixture::palette);
    out.writeByte(',');
    const juce::uint8 descriptor[] = {0, 0, 0, 0, 10, 0, 1, 0, 0};
    out.write(descriptor, sizeof descriptor);
    out.writeByte(2);
    // 3-bit codes: 4, 1, 6, 7 (the table reaches 8 entries, codes grow to 4 bits), 8, 5.
    juce::uint32 bits = 0;
    int count = 0;
    for (const auto& [code, size] : {std::pair{4, 3}, {1, 3}, {6, 3}, {7, 3}, {8, 4}, {5, 4}})
    {
        bits |= static_cast<juce::uint32>(code) << count;
        count += size;
    }
    out.writeByte(3);
    for (int i = 0; i < 3; ++i)
        out.writeByte(static_cast<char>((bits >> (8 * i)) & 0xff));
    out.writeByte(0);
    out.writeByte(';');

    PictureDecoder decoder;
    const auto picture = decoder.decode(out.getData(), out.getDataSize());
    ASSERT_TRUE(picture.isValid());
    for (int x = 0; x < 10; ++x)
        EXPECT_EQ(picture.getPixelAt(x, 0), juce::Colours::red) << x;
}

TEST(PictureDecoder, AbsurdClaimsAreRefusedBeforeDecoding)
{
    PictureDecoder decoder;
    const auto before = decoder.pixelsLeft();
    for (const auto& [width, height] : {std::pair{100000u, 100000u}, {4096u, 4097u}, {2000u, 2000u}, {0u, 10u}})
    {
        const auto bytes = pngClaiming(width, height);
        const auto header = PictureDecoder::readHeader(bytes.getData(), bytes.getSize());
        if (width > 0)
        {
            ASSERT_TRUE(header);
            EXPECT_EQ(header->width, static_cast<int>(width));
        }
        EXPECT_FALSE(decoder.decode(bytes.getData(), bytes.getSize()).isValid()) << width << " x " << height;
    }
    // None of them was worth decoding (2000 x 2000 from 100 bytes is not plausible either), so
    // none took from the budget.
    EXPECT_EQ(decoder.pixelsLeft(), before);

    // A GIF whose image claims 65535 x 65535.
    auto gif = picturefixture::gif(2, 2, [](int, int) { return 1; });
    static_cast<juce::uint8*>(gif.getData())[13 + 12 + 5] = 0xff;
    static_cast<juce::uint8*>(gif.getData())[13 + 12 + 6] = 0xff;
    static_cast<juce::uint8*>(gif.getData())[13 + 12 + 7] = 0xff;
    static_cast<juce::uint8*>(gif.getData())[13 + 12 + 8] = 0xff;
    const auto header = PictureDecoder::readHeader(gif.getData(), gif.getSize());
    ASSERT_TRUE(header);
    EXPECT_EQ(header->width, 65535);
    EXPECT_FALSE(decoder.decode(gif.getData(), gif.getSize()).isValid());
}

TEST(PictureDecoder, DamagedOrOversizedGifsAreRefused)
{
    // Each damage below ends in an invalid picture. Only the picture may be allocated from the
    // sizes a GIF states; the logical screen around it is a claim too, and is held to the same
    // bound.
    const auto sound = picturefixture::gif(6, 4, gifPattern);
    struct Case
    {
        const char* damage;
        std::function<void(juce::MemoryBlock&)> spoil;
    };
    const Case cases[] = {
        {"cut inside the global palette", [](juce::MemoryBlock& gif) { gif.setSize(13 + 5); }},
        {"cut after the image descriptor", [](juce::MemoryBlock& gif) { gif.setSize(gifCodeSize + 1); }},
        {"cut inside the pixel data", [](juce::MemoryBlock& gif) { gif.setSize(gifCodeSize + 12); }},
        {"cut before the pixel data's closing block", [](juce::MemoryBlock& gif) { gif.setSize(gif.getSize() - 2); }},
        {"pixel data ending a row short",
         [](juce::MemoryBlock& gif)
         {
             setLittleEndian16(gif, gifScreenHeight, 5);
             setLittleEndian16(gif, gifImageHeight, 5);
         }},
        {"image one column right of the screen",
         [](juce::MemoryBlock& gif) { setLittleEndian16(gif, gifImageLeft, 1); }},
        {"image one row below the screen", [](juce::MemoryBlock& gif) { setLittleEndian16(gif, gifImageTop, 1); }},
        {"image wider than the screen", [](juce::MemoryBlock& gif) { setLittleEndian16(gif, gifImageWidth, 7); }},
        {"screen of 65535 x 65535",
         [](juce::MemoryBlock& gif)
         {
             setLittleEndian16(gif, gifScreenWidth, 65535);
             setLittleEndian16(gif, gifScreenHeight, 65535);
         }},
        {"screen one row past the pixel bound",
         [](juce::MemoryBlock& gif)
         {
             setLittleEndian16(gif, gifScreenWidth, 4096);
             setLittleEndian16(gif, gifScreenHeight, 4097);
         }},
        {"screen with no width", [](juce::MemoryBlock& gif) { setLittleEndian16(gif, gifScreenWidth, 0); }},
        {"LZW code size 9", [](juce::MemoryBlock& gif) { gif[gifCodeSize] = 9; }},
        {"LZW code size 12", [](juce::MemoryBlock& gif) { gif[gifCodeSize] = 12; }},
        {"LZW code size 255", [](juce::MemoryBlock& gif) { gif[gifCodeSize] = static_cast<char>(255); }},
        {"a stray byte before the image", [](juce::MemoryBlock& gif) { gif.insert("x", 1, gifImageLeft - 1); }},
        {"no image before the trailer",
         [](juce::MemoryBlock& gif)
         {
             gif.setSize(gifImageLeft);
             gif[gifImageLeft - 1] = ';';
         }},
    };
    for (const auto& [damage, spoil] : cases)
    {
        auto gif = sound;
        spoil(gif);
        PictureDecoder decoder;
        EXPECT_FALSE(decoder.decode(gif.getData(), gif.getSize()).isValid()) << damage;
    }
    // And the file they were made from decodes.
    PictureDecoder decoder;
    EXPECT_EQ(decoder.decode(sound.getData(), sound.getSize()).getBounds(), juce::Rectangle<int>(6, 4));
}

TEST(PictureDecoder, GifImageInsideALargerScreenDecodesAtItsOwnSize)
{
    // An image anywhere inside its screen, up to a screen of exactly the pixel bound, is the image
    // alone, in its own size (as JUCE's loader gives it).
    for (const auto& [screenWidth, screenHeight, left, top] :
         {std::tuple{6, 4, 0, 0}, {40, 30, 34, 26}, {4096, 4096, 4090, 4092}, {65535, 256, 65529, 0}})
    {
        SCOPED_TRACE(juce::String(screenWidth) + " x " + juce::String(screenHeight) + " at " + juce::String(left) + ", "
                     + juce::String(top));
        auto gif = picturefixture::gif(6, 4, gifPattern);
        setLittleEndian16(gif, gifScreenWidth, screenWidth);
        setLittleEndian16(gif, gifScreenHeight, screenHeight);
        setLittleEndian16(gif, gifImageLeft, left);
        setLittleEndian16(gif, gifImageTop, top);
        PictureDecoder decoder;
        const auto picture = decoder.decode(gif.getData(), gif.getSize());
        ASSERT_TRUE(picture.isValid());
        ASSERT_EQ(picture.getBounds(), juce::Rectangle<int>(6, 4));
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 6; ++x)
            {
                const auto* rgb = picturefixture::palette[gifPattern(x, y)];
                ASSERT_EQ(picture.getPixelAt(x, y), juce::Colour(rgb[0], rgb[1], rgb[2])) << x << ", " << y;
            }
    }
}

TEST(PictureDecoder, FlatFullHdPicturesAreWithinTheAllowance)
{
    juce::Image flat(juce::Image::RGB, 1920, 1080, false);
    flat.clear(flat.getBounds(), juce::Colour(0xff2a6f97));
    juce::PNGImageFormat png;
    juce::JPEGImageFormat jpeg;
    for (juce::ImageFileFormat* format :
         {static_cast<juce::ImageFileFormat*>(&png), static_cast<juce::ImageFileFormat*>(&jpeg)})
    {
        const auto bytes = encode(*format, flat);
        SCOPED_TRACE(format->getFormatName() + ": " + juce::String(bytes.getSize()) + " bytes");
        EXPECT_GE(PictureDecoder::pixelsAlwaysAllowed
                      + PictureDecoder::pixelsPerByte * static_cast<juce::int64>(bytes.getSize()),
                  1920 * 1080);
        PictureDecoder decoder;
        EXPECT_EQ(decoder.decode(bytes.getData(), bytes.getSize()).getBounds(), flat.getBounds());
    }
}

TEST(PictureDecoder, TheStoreSharesOneBudget)
{
    juce::PNGImageFormat png;
    const auto bytes = encode(png, drawing(juce::Image::RGB, 100, 100));
    PictureDecoder decoder(25000);
    int decoded = 0;
    for (int i = 0; i < 4; ++i)
        decoded += decoder.decode(bytes.getData(), bytes.getSize()).isValid() ? 1 : 0;
    EXPECT_EQ(decoded, 2);
    EXPECT_EQ(decoder.pixelsLeft(), 5000);
}

TEST(PictureDecoder, DamagedPicturesGiveNothingOrWhatTheyHold)
{
    juce::PNGImageFormat png;
    juce::JPEGImageFormat jpeg;
    const juce::MemoryBlock files[] = {encode(png, drawing(juce::Image::ARGB, 30, 30)),
                                       encode(jpeg, drawing(juce::Image::RGB, 30, 30)),
                                       picturefixture::gif(30, 30, [](int x, int) { return x % 4; })};
    for (const auto& file : files)
    {
        // Cut short at every length, and with a byte spoiled at every place: no crash, and a
        // picture only of the stated size. (Debian's JUCE PNG loader crashes on the first damaged
        // PNG; its JPEG and GIF loaders on damaged files too.)
        for (size_t length = 0; length < file.getSize(); length += 7)
        {
            PictureDecoder decoder;
            const auto picture = decoder.decode(file.getData(), length);
            EXPECT_TRUE(!picture.isValid() || picture.getBounds() == juce::Rectangle<int>(30, 30));
        }
        for (size_t at = 0; at < file.getSize(); at += 3)
        {
            auto spoiled = file;
            static_cast<juce::uint8*>(spoiled.getData())[at] ^= 0x5a;
            PictureDecoder decoder;
            const auto picture = decoder.decode(spoiled.getData(), spoiled.getSize());
            if (picture.isValid())
            {
                EXPECT_LE(static_cast<juce::int64>(picture.getWidth()) * picture.getHeight(),
                          PictureDecoder::maximumPixels);
            }
        }
    }
}

TEST(PictureText, DecodesWhatJuceEncodesAndReadsAsJuceReads)
{
    juce::Random random(7);
    for (const size_t size : {0u, 1u, 2u, 3u, 4u, 5u, 100u, 1001u})
    {
        juce::MemoryBlock bytes(size);
        random.fillBitsRandomly(bytes.getData(), size);
        const auto text = PictureText::encode(bytes.getData(), size);
        EXPECT_EQ(text, bytes.toBase64Encoding());
        EXPECT_EQ(PictureText::decode(text), bytes) << size;
    }

    // Blanks and line breaks are skipped; characters between '+' and 'z' that are not in the
    // alphabet count as 0, as JUCE reads them.
    for (const juce::String text : {"5.\n  ABC DEF\r\nGH  ", "6.A:B[C^D`E@F", "3.zzzz", "2.AAAAAAAAAA", "12.ab"})
    {
        juce::MemoryBlock juce;
        ASSERT_TRUE(juce.fromBase64Encoding(text));
        const auto ours = PictureText::decode(text);
        // A count beyond what the text carries gives only the bytes it carries; JUCE fills the
        // rest with zeros.
        ASSERT_LE(ours.getSize(), juce.getSize()) << text;
        EXPECT_EQ(ours, juce::MemoryBlock(juce.getData(), ours.getSize())) << text;
        for (size_t i = ours.getSize(); i < juce.getSize(); ++i)
            EXPECT_EQ(juce[i], 0) << text;
    }

    EXPECT_EQ(PictureText::decode("12.ab").getSize(), 2u);
    EXPECT_EQ(PictureText::decode("2000000000.AB").getSize(), 2u);
    EXPECT_EQ(PictureText::decode("-5.ABCDEF").getSize(), 0u);
    EXPECT_EQ(PictureText::decode("no dot here").getSize(), 0u);
}

TEST(PictureText, BytesThatAreNotUtf8AreSkippedUpToTheTextsEnd)
{
    // A stranger's layout may hold any bytes. A lead byte that promises more bytes than follow
    // (here at the very end, and before the dot) must not carry the reading past the text.
    const char endsInLeadByte[] = "12.ab\xE0";
    EXPECT_EQ(PictureText::decode(juce::StringRef(juce::CharPointer_UTF8(endsInLeadByte))),
              PictureText::decode("12.ab"));
    const char leadByteInText[] = "3.A\xF0\xE0Z\xC3\xA9zz";
    EXPECT_EQ(PictureText::decode(juce::StringRef(juce::CharPointer_UTF8(leadByteInText))),
              PictureText::decode("3.AZzz"));
    const char leadByteInCount[] = "1\xE0.ABCD";
    EXPECT_EQ(PictureText::decode(juce::StringRef(juce::CharPointer_UTF8(leadByteInCount))).getSize(), 1u);
}
