#include "voice/QVoiceZone.h"

#include <algorithm>
#include <cstring>
#include <utility>

QVoiceZone::QVoiceZone(std::unique_ptr<QSoundFile> zoneSound) : sound(std::move(zoneSound))
{
}

uint64_t QVoiceZone::readInto(QSoundFile& from, bool sixteenBitSamples, void* samples, uint64_t frameOffset,
                              uint64_t frames)
{
    const uint64_t first = frameOffset * static_cast<uint64_t>(from.channels());
    if (sixteenBitSamples)
        return from.readInt16(static_cast<int16_t*>(samples) + first, frames);
    return from.readFloat(static_cast<float*>(samples) + first, frames);
}

int64_t QVoiceZone::framesHeld() const
{
    const int64_t channels = mono ? 1 : 2;
    const size_t samples = sixteenBit ? samples16.size() : samplesFloat.size();
    return static_cast<int64_t>(samples) / channels;
}

void QVoiceZone::readFrame(int64_t index, float& left, float& right) const
{
    const int64_t frames = framesHeld();
    if (frames <= 0)
    {
        left = right = 0.0f;
        return;
    }
    const int64_t frame = std::clamp<int64_t>(index, 0, frames - 1);
    const int64_t channels = mono ? 1 : 2;
    const size_t first = static_cast<size_t>(frame * channels);
    if (sixteenBit)
    {
        left = samples16[first] / 32768.0f;
        right = mono ? left : samples16[first + 1] / 32768.0f;
    }
    else
    {
        left = samplesFloat[first];
        right = mono ? left : samplesFloat[first + 1];
    }
}

uint64_t QVoiceZone::fill(uint64_t position, void* destination)
{
    if (!sound || destination == nullptr || preloadFrames <= 0)
        return position;
    sound->reopen();
    if (!sound->isOpen())
        return position;
    const uint64_t frames = static_cast<uint64_t>(preloadFrames);
    const uint64_t loopStart = settings.loopStart;
    const uint64_t loopEnd = settings.loopEnd;
    sound->seek(position);

    uint64_t next = position;
    // Only a loop that ends inside this read is unrolled. One that ends before the position or has
    // no length cannot be played as a loop, and unrolling it would read past the destination.
    if (settings.loopMode == LoopMode::Forward && loopStart < loopEnd && position < loopEnd
        && loopEnd - position < frames)
    {
        const uint64_t lead = loopEnd - position;
        const uint64_t loopLength = loopEnd - loopStart;
        const uint64_t wholeLoops = (frames - lead) / loopLength;
        const uint64_t rest = (frames - lead) % loopLength;
        readInto(*sound, sixteenBit, destination, 0, lead);
        sound->seek(loopStart);
        next = loopStart;
        if (wholeLoops == 0)
            next += readInto(*sound, sixteenBit, destination, lead, rest);
        else
            next += unrollLoop(destination, lead, loopLength, wholeLoops, rest);
    }
    else
        next = position + readInto(*sound, sixteenBit, destination, 0, frames);
    sound->close();
    return next;
}

uint64_t QVoiceZone::unrollLoop(void* destination, uint64_t firstFrame, uint64_t loopLength, uint64_t wholeLoops,
                                uint64_t rest)
{
    // Every pass over the loop reads the same frames, so the loop is read once and copied: a loop
    // of a few frames in a long preload would otherwise cost one disk seek per pass.
    const uint64_t got = readInto(*sound, sixteenBit, destination, firstFrame, loopLength);
    const size_t frameBytes = static_cast<size_t>(sound->channels()) * (sixteenBit ? sizeof(int16_t) : sizeof(float));
    auto* const bytes = static_cast<unsigned char*>(destination);
    const unsigned char* const loop = bytes + firstFrame * frameBytes;
    for (uint64_t pass = 1; pass < wholeLoops; ++pass)
        std::memcpy(bytes + (firstFrame + pass * loopLength) * frameBytes, loop, got * frameBytes);
    const uint64_t restGot = std::min(rest, got);
    std::memcpy(bytes + (firstFrame + wholeLoops * loopLength) * frameBytes, loop, restGot * frameBytes);
    return restGot;
}
