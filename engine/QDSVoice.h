#pragma once

#include "QVoice.h"

#include <cstdint>
#include <mutex>
#include <vector>

// A voice that streams its zone from disk: it plays the zone's preload, then alternates between
// two buffers that the streaming thread refills while the other one plays.
class QDSVoice : public QVoice
{
public:
    // Message or loader thread (pool building). Allocates and zeroes both buffers of
    // bufferFrames stereo frames in the storage type.
    QDSVoice(QInstrument& owner, int32_t bufferFrames, bool sixteenBitStorage);
    ~QDSVoice() override = default;

    bool start(QZone* zoneToPlay, int key, int velocity, int channel) override;
    void interpolate(double atPosition, float& left, float& right) override;
    void frameAt(int64_t index, float& left, float& right, bool fromNextBuffer) override;

    // Any thread: frames per buffer.
    int32_t bufferFrames() const { return framesPerBuffer; }

protected:
    int32_t framesPerBuffer = 0;
    bool buffersSixteenBit = true;

    double streamPosition = 0.0;    // frames played since start, loops unrolled
    uint64_t nextReadPosition = 0;  // frame of the sound where the next fill starts
    int32_t currentBuffer = -1;     // -1 while the preload plays, else 0 or 1

    // Interleaved stereo; a mono sound uses the first bufferFrames samples. Only the vectors of
    // the storage type are allocated.
    std::vector<int16_t> buffers16[2];
    std::vector<float> buffersFloat[2];

    // Guards the buffers, nextReadPosition, pendingFills and fillRequest between the voice and
    // the streaming thread, which holds it for a whole fill.
    std::mutex bufferMutex;
    int32_t pendingFills = 0;
    int32_t fillRequest = -1;  // -1: fill both buffers, 0 or 1: that buffer
};
