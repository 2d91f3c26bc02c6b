/*
 * Serves a zone's sound in two ways: single frames out of the sample memory, and blocks of
 * preloadFrames frames read from the sound into a caller's buffer. Both block reads, fill and
 * refill, go through readPreload, which seeks, lays out a Forward loop pass after pass and leaves
 * the reading itself to readSpan. They differ in how the sound is opened and in clearUnread, which
 * decides whether a short read leaves silence or the buffer's old contents. Each answers a
 * position that the caller hands to its next read, so consecutive blocks join up.
 */
#include "voice/QVoiceZone.h"

#include "sound/QOpenSoundFiles.h"

#include <algorithm>
#include <cstring>
#include <utility>

QVoiceZone::QVoiceZone(std::unique_ptr<QSoundFile> zoneSound) : sound(std::move(zoneSound))
{
}

uint64_t QVoiceZone::readInto(QSoundFile& from, bool sixteenBitSamples, void* samples, uint64_t frameOffset,
                              uint64_t frames)
{
    // Offsets count frames, but the typed pointers below move by samples: frame 10 of a
    // two-channel sound starts at sample 20.
    const uint64_t first = frameOffset * static_cast<uint64_t>(from.channels());
    if (sixteenBitSamples)
        return from.readInt16(static_cast<int16_t*>(samples) + first, frames);
    return from.readFloat(static_cast<float*>(samples) + first, frames);
}

int64_t QVoiceZone::framesHeld() const
{
    const int64_t channels = mono ? 1 : 2;
    const size_t samples = sixteenBit ? samples16().size() : samplesFloat().size();
    // The division drops an incomplete last frame, so readFrame can take the right sample at first
    // + 1 without passing the end.
    return static_cast<int64_t>(samples) / channels;
}

void QVoiceZone::readFrame(int64_t index, float& left, float& right) const
{
    const int64_t frames = framesHeld();
    // Must come before the clamp, whose upper bound would be -1 with no frames held.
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
        const std::span<const int16_t> samples = samples16();
        left = samples[first] / 32768.0f;
        right = mono ? left : samples[first + 1] / 32768.0f;
    }
    else
    {
        const std::span<const float> samples = samplesFloat();
        left = samples[first];
        right = mono ? left : samples[first + 1];
    }
}

uint64_t QVoiceZone::fill(uint64_t position, void* destination)
{
    if (!sound || destination == nullptr || preloadFrames <= 0)
        return position;
    sound->reopen();
    if (!sound->isOpen())
        return position;
    const uint64_t next = readPreload(position, destination, false);
    sound->close();
    return next;
}

uint64_t QVoiceZone::refill(uint64_t position, void* destination, QOpenSoundFiles& openFiles)
{
    // A null sound has to be turned away first, since frameBytes reads its channel count.
    if (!sound || destination == nullptr || preloadFrames <= 0)
        return position;
    if (!openFiles.hold(*sound))
    {
        std::memset(destination, 0, static_cast<size_t>(preloadFrames) * frameBytes());
        // The position is unchanged, so the next refill tries the same frames again.
        return position;
    }
    return readPreload(position, destination, true);
}

size_t QVoiceZone::frameBytes() const
{
    return static_cast<size_t>(sound->channels()) * (sixteenBit ? sizeof(int16_t) : sizeof(float));
}

uint64_t QVoiceZone::readSpan(void* destination, uint64_t frameOffset, uint64_t frames, bool clearUnread)
{
    const uint64_t got = readInto(*sound, sixteenBit, destination, frameOffset, frames);
    if (clearUnread && got < frames)
        std::memset(static_cast<unsigned char*>(destination) + (frameOffset + got) * frameBytes(), 0,
                    (frames - got) * frameBytes());
    // Cleared frames are not counted, so the position moves on only by what was really read.
    return got;
}

uint64_t QVoiceZone::readPreload(uint64_t position, void* destination, bool clearUnread)
{
    const uint64_t frames = static_cast<uint64_t>(preloadFrames);
    const uint64_t loopStart = settings.loopStart;
    const uint64_t loopEnd = settings.loopEnd;
    sound->seek(position);

    // Only a loop that ends inside this read is unrolled. One that ends before the position or has
    // no length cannot be played as a loop, and unrolling it would read past the destination.
    if (settings.loopMode == LoopMode::Forward && loopStart < loopEnd && position < loopEnd
        && loopEnd - position < frames)
    {
        // With a loop from 100 to 150, position 120 and 200 frames, lead is 30, wholeLoops 3 and
        // rest 20: 30 + 3 * 50 + 20 fills the buffer, and the next read continues at 120.
        const uint64_t lead = loopEnd - position;
        const uint64_t loopLength = loopEnd - loopStart;
        const uint64_t wholeLoops = (frames - lead) / loopLength;
        const uint64_t rest = (frames - lead) % loopLength;
        readSpan(destination, 0, lead, clearUnread);
        sound->seek(loopStart);
        // The buffer ends within the first pass, so the loop's start is read straight in behind
        // the lead.
        if (wholeLoops == 0)
            return loopStart + readSpan(destination, lead, rest, clearUnread);
        return loopStart + unrollLoop(destination, lead, loopLength, wholeLoops, rest, clearUnread);
    }
    return position + readSpan(destination, 0, frames, clearUnread);
}

uint64_t QVoiceZone::unrollLoop(void* destination, uint64_t firstFrame, uint64_t loopLength, uint64_t wholeLoops,
                                uint64_t rest, bool clearUnread)
{
    // Every pass over the loop reads the same frames, so the loop is read once and copied: a loop
    // of a few frames in a long preload would otherwise cost one disk seek per pass. Cleared
    // frames of a short read are copied with the rest, so every pass holds the same silence.
    const uint64_t got = readSpan(destination, firstFrame, loopLength, clearUnread);
    const size_t bytesPerFrame = frameBytes();
    auto* const bytes = static_cast<unsigned char*>(destination);
    const unsigned char* const loop = bytes + firstFrame * bytesPerFrame;
    // Without clearing, a short pass copies just the frames read, leaving the gap in every pass as
    // the destination had it.
    const uint64_t passFrames = clearUnread ? loopLength : got;
    // Starts at 1 because the read above already wrote the first pass.
    for (uint64_t pass = 1; pass < wholeLoops; ++pass)
        std::memcpy(bytes + (firstFrame + pass * loopLength) * bytesPerFrame, loop, passFrames * bytesPerFrame);
    // The last, partial pass may reach beyond what was read; the answer stops at the frames that
    // were.
    const uint64_t restGot = std::min(rest, got);
    std::memcpy(bytes + (firstFrame + wholeLoops * loopLength) * bytesPerFrame, loop,
                (clearUnread ? rest : restGot) * bytesPerFrame);
    return restGot;
}
