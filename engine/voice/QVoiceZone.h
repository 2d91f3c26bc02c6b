#pragma once

#include "format/QSettings.h"
#include "sound/QSampleBlock.h"
#include "sound/QSoundFile.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

class QOpenSoundFiles;

// What a voice plays of a zone: the record, the values derived from it that the voices read every
// sample, the sample memory and the sound a streaming voice refills its buffers from. The
// instrument's zones are these with their place in the instrument added; a voice reads nothing
// else of a zone, so it plays one built on its own just as well. Fields are public: the loader
// and the panel write them, the audio thread only reads them.
class QVoiceZone
{
public:
    QVoiceZone() = default;
    explicit QVoiceZone(std::unique_ptr<QSoundFile> zoneSound);

    // Audio thread. One frame of the sample memory; the index is clamped to the frames held,
    // and a mono sound gives the same value on both sides.
    void readFrame(int64_t index, float& left, float& right) const;

    // Any thread. Frames held in the sample memory: the preload when streaming, else the whole
    // sound.
    int64_t framesHeld() const;

    // Loader thread. Reads preloadFrames frames of the sound from position into
    // destination (int16 or f32 by the sixteenBit flag, frame x channels), unrolling a Forward
    // loop, and answers the frame at which the next read continues. Frames that cannot be read
    // keep what destination held.
    uint64_t fill(uint64_t position, void* destination);
    // Streaming thread. The same read into a voice's stream buffer, every frame of which is
    // written: frames that cannot be read, or all of them when the sound does not open, are
    // cleared to silence. The sound is opened through openFiles and left open there for the
    // next fill.
    uint64_t refill(uint64_t position, void* destination, QOpenSoundFiles& openFiles);

    QZoneSettings settings;

    // Derived values, read by the voices every sample.
    float attackCoefficient = 1.0f;
    float decayCoefficient = 0.0f;
    float releaseCoefficient = 0.0f;
    float sustainGain = 1.0f;
    float panLeftGain = 1.0f;
    float panRightGain = 1.0f;
    float zoneGain = 1.0f;

    // The record of the group holding the zone, null outside a group; a note reads its transpose
    // when it starts, so an edit of the group's record is heard from the next note on.
    const QGroupSettings* groupSettings = nullptr;

    std::unique_ptr<QSoundFile> sound;

    // Copied from the instrument when the zone is created.
    bool mono = false;
    bool streaming = false;
    bool sixteenBit = true;
    int32_t preloadFrames = 0;

    // The sample memory: interleaved frames in whichever storage the sixteenBit flag selects,
    // read only, and shared with every zone of the process that plays the same frames of the same
    // file. Null while the zone holds none.
    std::shared_ptr<const QSampleBlock> memory;

    // Any thread: the sample memory's frames in each storage (empty when it holds the other).
    std::span<const int16_t> samples16() const
    {
        return memory ? std::span<const int16_t>(memory->samples16) : std::span<const int16_t>();
    }
    std::span<const float> samplesFloat() const
    {
        return memory ? std::span<const float>(memory->samplesFloat) : std::span<const float>();
    }

protected:
    // Reads frames of the sound into samples at a frame offset, in the storage type sixteenBit
    // selects; answers the frames read.
    static uint64_t readInto(QSoundFile& from, bool sixteenBitSamples, void* samples, uint64_t frameOffset,
                             uint64_t frames);

private:
    // The open sound's preload from position into destination; clearUnread clears the frames a
    // read falls short of.
    uint64_t readPreload(uint64_t position, void* destination, bool clearUnread);
    uint64_t readSpan(void* destination, uint64_t frameOffset, uint64_t frames, bool clearUnread);
    uint64_t unrollLoop(void* destination, uint64_t firstFrame, uint64_t loopLength, uint64_t wholeLoops, uint64_t rest,
                        bool clearUnread);
    // Bytes of one frame in the storage type, for the sound's channels.
    size_t frameBytes() const;
};
