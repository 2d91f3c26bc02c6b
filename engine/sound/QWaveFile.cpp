#include "sound/QWaveFile.h"

#include "platform/QPlatform.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <memory>
#include <type_traits>

namespace
{
// Reads convert through this many bytes at a time: 1.5 s of 16-bit stereo at 44.1 kHz.
constexpr size_t scratchBytes = 264600;

// The loading and the streaming thread read at the same time, so each reading thread has its
// own scratch area, made on its first read (the audio thread never reads files).
unsigned char* scratchArea()
{
    thread_local std::unique_ptr<unsigned char[]> area;
    if (!area)
        area = std::make_unique_for_overwrite<unsigned char[]>(scratchBytes);
    return area.get();
}

uint32_t u16At(const unsigned char* bytes)
{
    return bytes[0] | (uint32_t{bytes[1]} << 8);
}

uint32_t u32At(const unsigned char* bytes)
{
    return u16At(bytes) | (u16At(bytes + 2) << 16);
}

bool tagIs(const unsigned char* bytes, const char* tag)
{
    return std::memcmp(bytes, tag, 4) == 0;
}

bool readAt(std::FILE* file, uint64_t position, unsigned char* destination, size_t count)
{
    return QSoundFile::seekFile(file, position) && std::fread(destination, 1, count, file) == count;
}

// One sample with its bits moved to the top of a signed 32-bit value, so every depth converts
// the same way: v / 2^31 as f32, trunc(v / 2^16) as 16-bit.
template <int Bytes>
int32_t topAligned(const unsigned char* sample)
{
    if constexpr (Bytes == 1)
        return (int32_t{sample[0]} - 128) * (1 << 24);  // 8-bit WAV samples are unsigned
    else if constexpr (Bytes == 2)
        return static_cast<int32_t>(u16At(sample) << 16);
    else if constexpr (Bytes == 3)
        return static_cast<int32_t>((uint32_t{sample[0]} << 8) | (uint32_t{sample[1]} << 16)
                                    | (uint32_t{sample[2]} << 24));
    else
        return static_cast<int32_t>(u32At(sample));
}

void convertSample(int32_t value, int16_t& out)
{
    out = static_cast<int16_t>(value / 65536);
}

void convertSample(int32_t value, float& out)
{
    out = static_cast<float>(value) * (1.0f / 2147483648.0f);
}

// Converts a run of consecutive samples; kept free of per-frame steps so it vectorises.
template <int Bytes, typename Sample>
void convertRun(const unsigned char* in, uint64_t samples, Sample* out)
{
    if constexpr (Bytes == 2 && std::is_same_v<Sample, int16_t> && std::endian::native == std::endian::little)
        std::memcpy(out, in, samples * sizeof(int16_t));
    else
        for (uint64_t i = 0; i < samples; ++i)
            convertSample(topAligned<Bytes>(in + i * Bytes), out[i]);
}
}  // namespace

QWaveFile::~QWaveFile()
{
    close();
}

bool QWaveFile::readFormat(std::FILE* waveFile, Format& found)
{
    const uint64_t fileBytes = fileLength(waveFile);
    unsigned char head[16];
    if (!readAt(waveFile, 0, head, 12) || !tagIs(head, "RIFF") || !tagIs(head + 8, "WAVE"))
        return false;
    found.riffSize = u32At(head + 4);
    if (found.riffSize < 5)
        return false;

    // Sizes are read unsigned: a negative size is a chunk past any end, so every step moves
    // forward by at least a chunk header and the walk ends. It never goes past the file, whatever
    // the RIFF size says.
    const uint64_t walkEnd = std::min<uint64_t>(uint64_t{found.riffSize} + 8, fileBytes);
    uint64_t dataBytes = 0;
    bool dataFound = false;
    for (uint64_t position = 12; position + 8 <= walkEnd;)
    {
        if (!readAt(waveFile, position, head, 8))
            return false;
        uint64_t size = u32At(head + 4);
        const uint64_t body = position + 8;
        const uint64_t bodyInFile = fileBytes - body;
        if (tagIs(head, "fmt "))
        {
            if (size < 16 || size > bodyInFile || !readAt(waveFile, body, head, 16))
                return false;
            const uint32_t channels = u16At(head + 2);
            const uint32_t rate = u32At(head + 4);
            const uint32_t blockAlign = u16At(head + 12);
            const uint32_t bits = u16At(head + 14);
            if (u16At(head) != 1 || channels < 1 || channels > 2 || rate < 1
                || rate > static_cast<uint32_t>(std::numeric_limits<int32_t>::max()))
                return false;
            found.channels = static_cast<int32_t>(channels);
            found.sampleRate = static_cast<int32_t>(rate);
            found.frameBytes = blockAlign != 0 ? blockAlign : channels * bits / 8;
            if (found.frameBytes == 0)
                return false;  // nothing could be read, and the frame count would divide by zero
            // 12 or 20 significant bits sit left-justified in 2 or 3 bytes.
            found.bytesPerSample = static_cast<int32_t>((bits + 7) / 8);
        }
        else if (tagIs(head, "data"))
        {
            if (found.frameBytes == 0)
                return false;
            found.dataOffset = body;
            dataBytes = std::min(size, bodyInFile);  // writers that stream often leave the size unset
            dataFound = true;
        }
        else if (tagIs(head, "smpl"))
        {
            const uint64_t held = std::min(size, bodyInFile);
            unsigned char sampler[36 + 24];
            if (held >= 36 && readAt(waveFile, body, sampler, 36))
            {
                found.hasRootKey = true;
                found.rootKey = sampler[12];
                // Only the first loop matters; a count larger than the chunk holds is not trusted.
                if (u32At(sampler + 28) != 0 && held >= 36 + 24 && std::fread(sampler + 36, 1, 24, waveFile) == 24)
                {
                    found.hasLoop = true;
                    found.loopStart = u32At(sampler + 36 + 8);
                    found.loopEnd = u32At(sampler + 36 + 12);
                }
            }
        }
        else if (tagIs(head, "inst") && size == 7)
            size = 8;  // an old writer's mistake: the pad byte is there, the size does not count it
        // "cue " points and all other chunks carry nothing the engine uses.

        if (position + size >= found.riffSize)
            break;
        position = body + size;
    }
    if (!dataFound)
        return false;
    found.frameCount = dataBytes / found.frameBytes;
    return found.frameCount != 0;
}

bool QWaveFile::open(const std::string& path, std::FILE*, uint64_t)
{
    close();
    openedPath = path;
    std::FILE* opened = QPlatform::openRegularFile(QPlatform::nativePath(path));
    if (opened == nullptr)
        return false;
    Format found;
    if (!readFormat(opened, found))
    {
        std::fclose(opened);
        return false;
    }
    format = found;
    file = opened;
    seek(0);
    return true;
}

void QWaveFile::reopen()
{
    if (file != nullptr || openedPath.empty())
        return;
    std::FILE* opened = QPlatform::openRegularFile(QPlatform::nativePath(openedPath));
    if (opened == nullptr)
        return;
    // The voices read the format facts while this runs on the streaming thread, so they are never
    // rewritten: a file whose frames moved or changed shape since the load stays closed.
    Format found;
    if (!readFormat(opened, found) || found.dataOffset != format.dataOffset || found.frameBytes != format.frameBytes
        || found.channels != format.channels || found.bytesPerSample != format.bytesPerSample)
    {
        std::fclose(opened);
        return;
    }
    file = opened;
    seek(0);
}

void QWaveFile::close()
{
    if (file != nullptr)
        std::fclose(file);
    file = nullptr;
}

void QWaveFile::seek(uint64_t frame)
{
    cursor = std::min(frame, format.frameCount);
    if (file != nullptr)
        QSoundFile::seekFile(file, format.dataOffset + cursor * format.frameBytes);
}

bool QWaveFile::decodable() const
{
    return file != nullptr && format.bytesPerSample >= 1 && format.bytesPerSample <= 4
           && static_cast<uint32_t>(format.channels * format.bytesPerSample) <= format.frameBytes;
}

template <int Bytes, typename Sample>
uint64_t QWaveFile::readFrames(Sample* destination, uint64_t framesWanted)
{
    unsigned char* const scratch = scratchArea();
    const uint64_t frameBytes = format.frameBytes;
    const uint64_t channels = static_cast<uint64_t>(format.channels);
    const uint64_t sliceFrames = scratchBytes / frameBytes;  // a block align is at most 65535 bytes
    // Reads end at the data chunk's last frame: the chunks after it are not sound.
    framesWanted = std::min(framesWanted, format.frameCount - cursor);
    if constexpr (Bytes == 2 && std::is_same_v<Sample, int16_t> && std::endian::native == std::endian::little)
        if (frameBytes == channels * Bytes)
        {
            // The stored frames are the frames wanted: read straight into the destination.
            const uint64_t got = std::fread(destination, frameBytes, framesWanted, file);
            cursor += got;
            return got;
        }
    uint64_t done = 0;
    while (done < framesWanted)
    {
        const uint64_t slice = std::min(sliceFrames, framesWanted - done);
        const uint64_t got = std::fread(scratch, frameBytes, slice, file);
        Sample* const out = destination + done * channels;
        if (frameBytes == channels * Bytes)
            convertRun<Bytes>(scratch, got * channels, out);
        else  // frames padded beyond their samples
            for (uint64_t frame = 0; frame < got; ++frame)
                convertRun<Bytes>(scratch + frame * frameBytes, channels, out + frame * channels);
        done += got;
        cursor += got;
        if (got < slice)
            break;
    }
    return done;
}

template <typename Sample>
uint64_t QWaveFile::readAny(Sample* destination, uint64_t framesWanted)
{
    if (destination == nullptr || !decodable())
        return 0;
    switch (format.bytesPerSample)
    {
        case 1:
            return readFrames<1>(destination, framesWanted);
        case 2:
            return readFrames<2>(destination, framesWanted);
        case 3:
            return readFrames<3>(destination, framesWanted);
        default:
            return readFrames<4>(destination, framesWanted);
    }
}

uint64_t QWaveFile::readInt16(int16_t* destination, uint64_t frames)
{
    return readAny(destination, frames);
}

uint64_t QWaveFile::readFloat(float* destination, uint64_t frames)
{
    return readAny(destination, frames);
}

bool QWaveFile::storedIn(std::string& file, uint64_t& offset) const
{
    if (openedPath.empty())
        return false;
    file = openedPath;
    offset = 0;
    return true;
}
