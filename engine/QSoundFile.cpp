#include "QSoundFile.h"

#include <vector>

const std::string& QSoundFile::name()
{
    // Stored names use '\' as the separator; a path found on this machine may use '/'.
    const std::string& fullPath = path();
    const size_t separator = fullPath.find_last_of("\\/");
    fileName = separator == std::string::npos ? fullPath : fullPath.substr(separator + 1);
    return fileName;
}

void QSoundFile::writeEmbedded(std::FILE* output, int32_t bytesPerSampleToWrite)
{
    if (output == nullptr || (bytesPerSampleToWrite != 2 && bytesPerSampleToWrite != 4))
        return;
    QEmbeddedSoundHeader header;
    header.bytesPerSample = bytesPerSampleToWrite;
    header.sampleRate = sampleRate();
    header.channels = channels();
    header.frameCount = frameCount();
    std::fwrite(&header, sizeof header, 1, output);

    const bool wasOpen = isOpen();
    if (!wasOpen && !open(path(), nullptr, 0))
        return;  // the header stands alone; the reader skips data by the header's own count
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
