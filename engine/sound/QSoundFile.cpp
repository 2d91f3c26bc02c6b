#include "sound/QSoundFile.h"

#include <limits>
#include <vector>

#if !defined(_WIN32)
#include <sys/types.h>
#endif

const std::string& QSoundFile::name()
{
    // Stored names use '\' as the separator; a path found on this machine may use '/'.
    const std::string& fullPath = path();
    const size_t separator = fullPath.find_last_of("\\/");
    fileName = separator == std::string::npos ? fullPath : fullPath.substr(separator + 1);
    return fileName;
}

bool QSoundFile::seekFile(std::FILE* file, uint64_t bytePosition)
{
    if (file == nullptr || bytePosition > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
        return false;
#if defined(_WIN32)
    return _fseeki64(file, static_cast<int64_t>(bytePosition), SEEK_SET) == 0;
#else
    if constexpr (sizeof(off_t) < sizeof(int64_t))
        if (bytePosition > static_cast<uint64_t>(std::numeric_limits<off_t>::max()))
            return false;
    return fseeko(file, static_cast<off_t>(bytePosition), SEEK_SET) == 0;
#endif
}

uint64_t QSoundFile::fileLength(std::FILE* file)
{
    if (file == nullptr)
        return 0;
        // The handle may be shared with other readers that rely on its position, so put it back.
#if defined(_WIN32)
    const int64_t here = _ftelli64(file);
    if (here < 0 || _fseeki64(file, 0, SEEK_END) != 0)
        return 0;
    const int64_t length = _ftelli64(file);
    _fseeki64(file, here, SEEK_SET);
#else
    const off_t here = ftello(file);
    if (here < 0 || fseeko(file, 0, SEEK_END) != 0)
        return 0;
    const off_t length = ftello(file);
    fseeko(file, here, SEEK_SET);
#endif
    return length > 0 ? static_cast<uint64_t>(length) : 0;
}

void QSoundFile::writeEmbedded(std::FILE* output, int32_t bytesPerSampleToWrite)
{
    if (output == nullptr || (bytesPerSampleToWrite != 2 && bytesPerSampleToWrite != 4))
        return;
    // Open before taking the format facts: a sound that was never opened still holds its
    // starting values, and the header must describe the frames that follow it.
    const bool wasOpen = isOpen();
    const bool opened = wasOpen || open(path(), nullptr, 0);

    QEmbeddedSoundHeader header;
    header.bytesPerSample = bytesPerSampleToWrite;
    header.sampleRate = sampleRate();
    header.channels = channels();
    // Readers step over the data by the header's frame count, so a sound that cannot be opened
    // is announced with no frames rather than with frames that never follow.
    header.frameCount = opened ? frameCount() : 0;
    std::fwrite(&header, sizeof header, 1, output);
    if (!opened)
        return;

    seek(0);
    // Copy in slices so a long sound is never held whole. Frames that cannot be read are written
    // as silence: readers step over the data by the header's frame count.
    constexpr uint64_t sliceFrames = 16384;
    const uint64_t channelCount = header.channels > 0 ? static_cast<uint64_t>(header.channels) : 1;
    std::vector<int16_t> samples16;
    std::vector<float> samplesFloat;
    for (uint64_t remaining = header.frameCount; remaining > 0;)
    {
        const uint64_t want = remaining < sliceFrames ? remaining : sliceFrames;
        if (bytesPerSampleToWrite == 2)
        {
            samples16.assign(want * channelCount, 0);
            readInt16(samples16.data(), want);
            std::fwrite(samples16.data(), sizeof(int16_t), want * channelCount, output);
        }
        else
        {
            samplesFloat.assign(want * channelCount, 0.0f);
            readFloat(samplesFloat.data(), want);
            std::fwrite(samplesFloat.data(), sizeof(float), want * channelCount, output);
        }
        remaining -= want;
    }
    if (!wasOpen)
        close();
}
