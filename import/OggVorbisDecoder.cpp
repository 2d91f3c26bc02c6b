/*
 * Turns an Ogg Vorbis stream held in memory into mono 16-bit frames by giving libvorbisfile
 * callbacks over the caller's bytes. The decode opens the stream, insists on one link and one
 * channel, and then appends block after block until the library reports the end. A failure leaves
 * the output empty and the error text filled. Without the library the same two functions are still
 * built, and the decode refuses.
 */
#include "OggVorbisDecoder.h"

#include <algorithm>
#include <cstring>

#if TESSALINE_HAS_VORBIS
#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>
#endif

#if TESSALINE_HAS_VORBIS
namespace
{
// The stream as a file that libvorbisfile reads and seeks through its callbacks.
struct MemoryStream
{
    const uint8_t* bytes = nullptr;
    size_t size = 0;
    size_t at = 0;
};

// Works like fread and hands over whole items only: with 10 bytes left, size 4 and count 3 it
// copies 2 items, moves at by 8 and returns 2. At the end it returns 0.
size_t readStream(void* destination, size_t size, size_t count, void* source)
{
    auto& stream = *static_cast<MemoryStream*>(source);
    if (size == 0)
        return 0;
    const size_t items = std::min(count, (stream.size - stream.at) / size);
    if (items > 0)
        std::memcpy(destination, stream.bytes + stream.at, items * size);
    stream.at += items * size;
    return items;
}

int seekStream(void* source, ogg_int64_t offset, int whence)
{
    auto& stream = *static_cast<MemoryStream*>(source);
    const auto size = static_cast<ogg_int64_t>(stream.size);
    const ogg_int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? static_cast<ogg_int64_t>(stream.at) : size;
    // The offset is compared with the room on either side of base, so no sum is made before it is
    // known to fit. In 100 bytes with at 30, SEEK_CUR accepts -30 to 70.
    if ((whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END) || offset < -base || offset > size - base)
        return -1;
    stream.at = static_cast<size_t>(base + offset);
    return 0;
}

long tellStream(void* source)
{
    return static_cast<long>(static_cast<MemoryStream*>(source)->at);
}

std::string describe(long code)
{
    switch (code)
    {
        case OV_ENOTVORBIS:
            return "it is not a whole Ogg Vorbis stream";
        case OV_EBADHEADER:
        case OV_EVERSION:
            return "its Vorbis headers are damaged or of an unknown version";
        case OV_EREAD:
        case OV_EOF:
            return "it breaks off";
        case OV_HOLE:
            return "it has a gap (missing or damaged pages)";
        case OV_EBADLINK:
            return "it has a damaged link";
        default:
            return "it cannot be decoded (libvorbisfile error " + std::to_string(code) + ")";
    }
}

// Closes the decoder whatever way the decode ends.
struct OpenFile
{
    OggVorbis_File file{};
    bool open = false;
    ~OpenFile()
    {
        if (open)
            ov_clear(&file);
    }
};
}  // namespace
#endif

bool OggVorbisDecoder::available()
{
    return TESSALINE_HAS_VORBIS != 0;
}

bool OggVorbisDecoder::decodeMono(const uint8_t* bytes, size_t size, uint64_t maxFrames, std::vector<int16_t>& frames,
                                  std::string& error)
{
    frames.clear();
#if TESSALINE_HAS_VORBIS
    MemoryStream stream{bytes, size, 0};
    const ov_callbacks callbacks = {readStream, seekStream, nullptr, tellStream};
    OpenFile decoder;
    const int opened = ov_open_callbacks(&stream, &decoder.file, nullptr, 0, callbacks);
    if (opened != 0)
    {
        error = describe(opened);
        return false;
    }
    // Set only after a successful open, so that each return below closes the decoder through the
    // destructor and a failed open does not.
    decoder.open = true;
    if (ov_streams(&decoder.file) != 1)
    {
        error = "it chains " + std::to_string(ov_streams(&decoder.file)) + " streams, where a sample is one";
        return false;
    }
    const vorbis_info* info = ov_info(&decoder.file, 0);
    if (info == nullptr || info->channels != 1)
    {
        error = "it has " + std::to_string(info == nullptr ? 0 : info->channels)
                + " channels, where a compressed sample has one";
        return false;
    }
    char buffer[8192];
    for (;;)
    {
        int link = 0;
        const long got = ov_read(&decoder.file, buffer, sizeof buffer, 0, 2, 1, &link);
        if (got == 0)
            break;
        // A gap arrives here as a negative code. The library could read on after it, but the
        // decode stops, so that a sample with missing audio does not pass for a shorter one.
        if (got < 0)
        {
            frames.clear();
            error = describe(got);
            return false;
        }
        const size_t count = static_cast<size_t>(got) / 2;
        // Tested before the resize, so a small stream that unfolds to a huge length stops at the
        // limit and not when memory runs out. Exactly maxFrames frames are still accepted.
        if (frames.size() + count > maxFrames)
        {
            frames.clear();
            error = "it decodes to more than " + std::to_string(maxFrames) + " frames";
            return false;
        }
        const size_t at = frames.size();
        frames.resize(at + count);
        std::memcpy(frames.data() + at, buffer, count * 2);  // little-endian 16-bit, as asked for
    }
    if (frames.empty())
    {
        error = "it holds no audio";
        return false;
    }
    return true;
#else
    (void)bytes;
    (void)size;
    (void)maxFrames;
    error = "compressed (SoundFont 3) samples are not supported in this build";
    return false;
#endif
}
