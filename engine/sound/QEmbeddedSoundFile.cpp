#include "sound/QEmbeddedSoundFile.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <utility>

// The frames are the stored bytes as they are; instrument files are little-endian.
static_assert(std::endian::native == std::endian::little);

QEmbeddedSoundFile::QEmbeddedSoundFile(std::string name, std::string container)
    : storedName(std::move(name)), containerFile(std::move(container))
{
}

bool QEmbeddedSoundFile::open(const std::string& path, std::FILE* sharedFile, uint64_t bytePosition)
{
    if (!path.empty())
        storedName = path;
    sharedHandle = nullptr;
    if (sharedFile == nullptr)
        return false;
    const uint64_t fileBytes = fileLength(sharedFile);
    QEmbeddedSoundHeader found;
    if (bytePosition > fileBytes || fileBytes - bytePosition < sizeof found || !seekFile(sharedFile, bytePosition)
        || std::fread(&found, sizeof found, 1, sharedFile) != 1)
        return false;
    if ((found.bytesPerSample != 2 && found.bytesPerSample != 4) || found.channels < 1 || found.channels > 2)
        return false;
    // A header may announce more frames than the file holds; only those present are the sound,
    // and a sound without frames does not open, as with sample files.
    const uint64_t bytesPerFrame = static_cast<uint64_t>(found.channels) * static_cast<uint64_t>(found.bytesPerSample);
    found.frameCount = std::min(found.frameCount, (fileBytes - bytePosition - sizeof found) / bytesPerFrame);
    if (found.frameCount == 0)
        return false;
    header = found;
    headerPosition = bytePosition;
    sharedHandle = sharedFile;
    cursor = 0;
    return true;
}

uint64_t QEmbeddedSoundFile::frameBytes() const
{
    return static_cast<uint64_t>(header.channels) * static_cast<uint64_t>(header.bytesPerSample);
}

uint64_t QEmbeddedSoundFile::storageSize() const
{
    return header.frameCount * frameBytes() + sizeof(QEmbeddedSoundHeader);
}

void QEmbeddedSoundFile::seek(uint64_t frame)
{
    cursor = std::min(frame, header.frameCount);
    if (sharedHandle != nullptr)
        seekFile(sharedHandle, headerPosition + sizeof(QEmbeddedSoundHeader) + cursor * frameBytes());
}

uint64_t QEmbeddedSoundFile::readRaw(void* destination, uint64_t frames)
{
    if (sharedHandle == nullptr || destination == nullptr)
        return 0;
    frames = std::min(frames, header.frameCount - cursor);
    // Other sounds of the instrument move the shared handle between this sound's reads.
    if (!seekFile(sharedHandle, headerPosition + sizeof(QEmbeddedSoundHeader) + cursor * frameBytes()))
        return 0;
    const uint64_t got = std::fread(destination, frameBytes(), frames, sharedHandle);
    cursor += got;
    return got;
}

uint64_t QEmbeddedSoundFile::readInt16(int16_t* destination, uint64_t frames)
{
    return header.bytesPerSample == 2 ? readRaw(destination, frames) : 0;
}

uint64_t QEmbeddedSoundFile::readFloat(float* destination, uint64_t frames)
{
    if (header.bytesPerSample != 4)
        return 0;
    const uint64_t got = readRaw(destination, frames);
    // A stranger's file may hold NaN or infinity, which would poison every later output sample
    // of the mix and the reverb.
    std::replace_if(
        destination, destination + got * static_cast<uint64_t>(header.channels),
        [](float sample) { return !std::isfinite(sample); }, 0.0f);
    return got;
}

bool QEmbeddedSoundFile::storedIn(std::string& file, uint64_t& offset) const
{
    if (containerFile.empty() || sharedHandle == nullptr)
        return false;
    file = containerFile;
    offset = headerPosition;
    return true;
}
