/*
 * Serves a sound's frames from shared memory, converting to the sample type the caller asks for.
 * The reads return nothing until open has found frames. They then start at the cursor, which seek
 * sets and both reads advance, and framesFrom limits each one to the frames left.
 */
#include "sound/QMemorySoundFile.h"

#include <algorithm>
#include <cmath>
#include <utility>

uint64_t QSoundData::frameCount() const
{
    // This check also keeps the division below from dividing by zero; with no frames, open fails.
    if (channels < 1 || channels > 2)
        return 0;
    const size_t samples = samplesFloat.empty() ? samples16.size() : samplesFloat.size();
    // A trailing partial frame is dropped: 5 stereo samples give 2 frames.
    return samples / static_cast<size_t>(channels);
}

QMemorySoundFile::QMemorySoundFile(std::shared_ptr<const QSoundData> data, std::string name)
    : sound(std::move(data)), storedName(std::move(name))
{
}

bool QMemorySoundFile::open(const std::string&, std::FILE*, uint64_t)
{
    // Like a WAV file, a sound without frames, or with a channel count no zone can play, does not open.
    opened = sound != nullptr && sound->frameCount() > 0;
    cursor = 0;
    return opened;
}

void QMemorySoundFile::seek(uint64_t frame)
{
    // Kept unclamped: past the end, framesFrom answers 0.
    cursor = frame;
}

uint64_t QMemorySoundFile::framesFrom(uint64_t frames) const
{
    const uint64_t total = frameCount();
    // Testing the cursor first keeps the unsigned subtraction from wrapping. With 10 frames and
    // the cursor at 8, a request for 5 yields 2.
    return opened && cursor < total ? std::min(frames, total - cursor) : 0;
}

uint64_t QMemorySoundFile::readInt16(int16_t* destination, uint64_t frames)
{
    const uint64_t count = framesFrom(frames);
    const size_t channelCount = static_cast<size_t>(channels());
    // The cursor counts frames, the arrays samples: stereo frame 100 starts at index 200.
    const size_t first = static_cast<size_t>(cursor) * channelCount;
    const size_t samples = static_cast<size_t>(count) * channelCount;
    // In the float branch 0.5 becomes 16384, while 1.0 scales to 32768, which int16_t cannot hold,
    // so it is clamped to 32767.
    if (sound != nullptr && sound->samplesFloat.empty())
        std::copy_n(sound->samples16.begin() + static_cast<std::ptrdiff_t>(first), samples, destination);
    else if (sound != nullptr)
        // The same truncation a WAV file's deeper samples get when read as 16-bit.
        for (size_t i = 0; i < samples; ++i)
            destination[i] = static_cast<int16_t>(
                std::clamp(std::trunc(sound->samplesFloat[first + i] * 32768.0f), -32768.0f, 32767.0f));
    cursor += count;
    return count;
}

uint64_t QMemorySoundFile::readFloat(float* destination, uint64_t frames)
{
    const uint64_t count = framesFrom(frames);
    const size_t channelCount = static_cast<size_t>(channels());
    const size_t first = static_cast<size_t>(cursor) * channelCount;
    const size_t samples = static_cast<size_t>(count) * channelCount;
    // Dividing by 32768 maps -32768 to exactly -1 and keeps 32767 just below 1.
    if (sound != nullptr && sound->samplesFloat.empty())
        for (size_t i = 0; i < samples; ++i)
            destination[i] = sound->samples16[first + i] / 32768.0f;
    else if (sound != nullptr)
        std::copy_n(sound->samplesFloat.begin() + static_cast<std::ptrdiff_t>(first), samples, destination);
    cursor += count;
    return count;
}

uint64_t QMemorySoundFile::storageSize() const
{
    const uint64_t channelCount = sound ? static_cast<uint64_t>(std::max(sound->channels, 1)) : 1;
    // Bytes of whole frames as held in memory: 1000 stereo f32 frames give 1000 * 2 * 4 = 8000.
    return frameCount() * channelCount * static_cast<uint64_t>(bytesPerSample());
}
