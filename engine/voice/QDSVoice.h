#pragma once

#include "voice/QVoice.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

class QOpenSoundFiles;

// A voice that streams its zone from disk: it plays the zone's preload, then alternates between
// two buffers that the streaming thread refills while the other one plays. Each time the voice
// leaves a buffer it asks for that buffer to be refilled with the data two buffers ahead.
//
// Requests travel through one atomic word (pending count and the oldest pending request), so the
// audio thread posts them without the mutex and never waits for a fill in progress. The
// streaming thread holds the mutex for a whole fill and drops the count only after the buffer is
// written, so a voice reads a buffer only once it has seen (acquire) that no fill of it is
// pending: an unfilled buffer plays as silence in real time, and is waited for offline. A request
// does not wake the streaming thread itself: it sets the context's streamingWakeWanted, and the
// instrument wakes the thread once for the block.
class QDSVoice : public QVoice
{
public:
    // Message or loader thread (pool building). Allocates both buffers of bufferFrames stereo
    // frames in the storage type, without writing them: a buffer is read only once a fill has
    // written it, so the memory of a voice that never streams is never touched.
    QDSVoice(const QVoiceContext& voiceContext, int32_t bufferFrames, bool sixteenBitStorage);
    ~QDSVoice() override = default;

    // Audio thread. Takes the voice's mutex to reset the stream (it may wait for a fill of this
    // voice), asks for both buffers, then starts like a plain voice.
    bool start(QVoiceZone* zoneToPlay, int key, int velocity, int channel) override;
    // Audio thread. Plays at the stream position (the argument is only used for a zone that
    // cannot stream) and moves between the buffers.
    void interpolate(double atPosition, float& left, float& right) override;
    void frameAt(int64_t index, float& left, float& right, bool fromNextBuffer) override;
    // Audio thread: the preload or the stream buffer playing, up to two frames before the next.
    bool frameSource(QFrameSource& source) override;
    void streamRendered(QPosition lastRead) override;

    // Streaming thread. Serves every pending request of this voice, under its mutex, reading
    // through the sounds openFiles keeps open.
    void serveFills(QOpenSoundFiles& openFiles);
    // Message or loader thread, with the audio thread kept away (suspended): forgets pending
    // requests and the zone, so the streaming thread never reads a zone about to be destroyed.
    void dropRequests();

    // Any thread: frames per buffer.
    int32_t bufferFrames() const { return framesPerBuffer; }
    // Any thread: requests posted and not yet served.
    int32_t pendingFillCount() const
    {
        return static_cast<int32_t>(countOf(fillState.load(std::memory_order_acquire)));
    }

protected:
    // The request word: the pending count in the low bits, the oldest pending request + 1 in the
    // top two bits (0: both buffers, 1: buffer 0, 2: buffer 1). Requests alternate between the
    // buffers, so the oldest one and the count say which buffers are pending.
    static constexpr uint32_t countMask = (1u << 30) - 1;
    static uint32_t countOf(uint32_t state) { return state & countMask; }
    static int firstOf(uint32_t state) { return static_cast<int>(state >> 30) - 1; }
    static uint32_t pack(uint32_t count, int first) { return count | (static_cast<uint32_t>(first + 1) << 30); }
    // The buffer played after this one: the preload (-1) is followed by 0, 0 by 1, 1 by 0.
    static int following(int buffer) { return buffer == 0 ? 1 : 0; }
    static bool isPendingIn(uint32_t state, int buffer);

    bool canStream(const QVoiceZone& zoneToPlay) const;
    // The stream position of the next sample: interpolate moves it by the increment the last
    // sample used.
    QPosition nextStreamPosition() const;
    // Audio thread: moves the stream to the next sample's position, enters the next buffer when
    // it reaches it and checks that the buffers it reads have landed; true when the sample reads
    // into the following buffer.
    bool moveStream();
    uint64_t firstReadPosition(const QVoiceZone& zoneToPlay) const;
    void enterBuffer();
    // Audio thread: whether the buffer may be read now; offline it waits for the buffer instead.
    bool makeReady(int buffer);
    void postFill(int buffer);
    void fillBuffer(int buffer, QOpenSoundFiles& openFiles);
    void* bufferData(int buffer);

    int32_t framesPerBuffer = 0;
    bool buffersSixteenBit = true;

    QPosition streamPosition = 0;   // frames played since start, loops unrolled
    QPosition nextBoundary = 0;     // stream position at which the next buffer begins
    bool advancePending = false;    // the stream moves by the increment the last sample used
    uint64_t nextReadPosition = 0;  // frame of the sound where the next fill starts
    int32_t currentBuffer = -1;     // -1 while the preload plays, else 0 or 1
    bool currentReady = false;      // the current buffer holds its data
    bool nextReady = false;         // the following buffer holds its data

    // Interleaved stereo; a mono sound uses the first bufferFrames samples. Only the arrays of
    // the storage type are allocated.
    std::unique_ptr<int16_t[]> buffers16[2];
    std::unique_ptr<float[]> buffersFloat[2];

    // Guards the buffers, nextReadPosition and streamZone between the voice's start and the
    // streaming thread, which holds it for a whole fill.
    std::mutex bufferMutex;
    QVoiceZone* streamZone = nullptr;  // the zone being streamed, null when nothing streams
    std::atomic<uint32_t> fillState{0};
};
