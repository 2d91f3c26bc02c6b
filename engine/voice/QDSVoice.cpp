#include "voice/QDSVoice.h"

#include "platform/QEngineGlobals.h"
#include "platform/QPlatform.h"
#include "voice/QVoiceZone.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace
{
// Stream positions beyond this are held there, so that a stream played for ever (or at a damaged
// record's pitch) never overflows.
constexpr QPosition maxStreamPosition = positionAtFrame(static_cast<uint64_t>(largestPositionFrames));
}  // namespace

QDSVoice::QDSVoice(const QVoiceContext& voiceContext, int32_t bufferFrames, bool sixteenBitStorage)
    : QVoice(voiceContext), framesPerBuffer(std::max(bufferFrames, 0)), buffersSixteenBit(sixteenBitStorage)
{
    const size_t samples = static_cast<size_t>(framesPerBuffer) * 2;
    try
    {
        for (int buffer = 0; buffer < 2; ++buffer)
        {
            if (buffersSixteenBit)
                buffers16[buffer] = std::make_unique_for_overwrite<int16_t[]>(samples);
            else
                buffersFloat[buffer] = std::make_unique_for_overwrite<float[]>(samples);
        }
    }
    catch (const std::bad_alloc&)
    {
        // A damaged file can ask for absurd buffers: the voice then plays its zones from memory
        // rather than taking the host down.
        for (int buffer = 0; buffer < 2; ++buffer)
        {
            buffers16[buffer].reset();
            buffersFloat[buffer].reset();
        }
        framesPerBuffer = 0;
    }
}

bool QDSVoice::canStream(const QVoiceZone& zoneToPlay) const
{
    // The fill writes the zone's preload length in the zone's storage type: a zone loaded with
    // other settings than this pool was built with (or loaded whole) plays from its memory.
    const int32_t channels = zoneToPlay.sound != nullptr ? zoneToPlay.sound->channels() : 0;
    return framesPerBuffer > 0 && zoneToPlay.streaming && zoneToPlay.preloadFrames == framesPerBuffer
           && zoneToPlay.sixteenBit == buffersSixteenBit && channels >= 1 && channels <= 2;
}

uint64_t QDSVoice::firstReadPosition(const QVoiceZone& zoneToPlay) const
{
    // Where the preload's read ended: the same test as the fill's, so the stream continues the
    // unrolled loop exactly where the preload left it.
    const QZoneSettings& z = zoneToPlay.settings;
    const auto frames = static_cast<uint64_t>(framesPerBuffer);
    if (z.loopMode == LoopMode::Forward && z.loopStart < z.loopEnd && z.start < z.loopEnd
        && z.loopEnd - z.start < frames)
        return z.loopStart + (frames - (z.loopEnd - z.start)) % (z.loopEnd - z.loopStart);
    return z.start + frames;
}

bool QDSVoice::start(QVoiceZone* zoneToPlay, int key, int velocity, int channel)
{
    // A note waiting for a stolen voice, or a legato bend of this one, keeps the stream as it is.
    if (zoneToPlay == nullptr || stealPending || active)
    {
        const float keptLeft = previousLeft;
        const float keptRight = previousRight;
        const bool started = QVoice::start(zoneToPlay, key, velocity, channel);
        if (active && streaming)
        {
            previousLeft = keptLeft;
            previousRight = keptRight;
        }
        return started;
    }

    const bool streams = canStream(*zoneToPlay);
    {
        std::lock_guard lock(bufferMutex);
        streamZone = streams ? zoneToPlay : nullptr;
        streamPosition = 0;
        nextBoundary = positionAtFrame(static_cast<uint64_t>(framesPerBuffer));
        advancePending = false;
        currentBuffer = -1;
        currentReady = nextReady = false;
        if (streams)
            nextReadPosition = firstReadPosition(*zoneToPlay);
        fillState.store(streams ? pack(1, -1) : 0, std::memory_order_release);
    }
    if (streams)
        context.streamingWakeWanted = true;

    const bool started = QVoice::start(zoneToPlay, key, velocity, channel);
    streaming = streams;
    streamBufferFrames = framesPerBuffer;
    return started;
}

void QDSVoice::interpolate(double atPosition, float& left, float& right)
{
    if (!streaming)
    {
        QVoice::interpolate(atPosition, left, right);
        return;
    }
    moveStream();
    advancePending = true;
    QVoice::interpolate(framesOf(streamPosition), left, right);
}

bool QDSVoice::moveStream()
{
    streamPosition = nextStreamPosition();
    if (streamPosition >= nextBoundary)
        enterBuffer();
    if (!currentReady)
        currentReady = makeReady(currentBuffer);
    // The interpolation reads up to two frames ahead, into the following buffer near the end.
    const bool nearNext = streamPosition + 2 * positionOne >= nextBoundary;
    if (!nextReady && nearNext)
        nextReady = makeReady(following(currentBuffer));
    return nearNext;
}

QPosition QDSVoice::nextStreamPosition() const
{
    // The stream moves by the step the ordinary position moved by after the last sample, so the
    // two stay in step even when the pitch changes between samples.
    if (!advancePending)
        return streamPosition;
    return std::min(streamPosition + step, maxStreamPosition);
}

bool QDSVoice::frameSource(QFrameSource& source)
{
    if (!streaming)
        return QVoice::frameSource(source);
    // What interpolate does before it reads, done here for the next sample (renderSample, if it
    // renders this sample after all, does not move the stream again).
    const bool nearNext = moveStream();
    advancePending = false;
    // A buffer still being filled plays as silence, sample by sample through interpolate.
    if (!currentReady || (nearNext && !nextReady))
        return false;
    if (currentBuffer < 0)
    {
        // The preload: the zone's memory, framesPerBuffer frames of the zone's layout.
        if (!QVoice::frameSource(source))
            return false;
    }
    else
    {
        source.frames = bufferData(currentBuffer);
        source.frameCount = framesPerBuffer;
        source.mono = mono;
        source.sixteenBit = buffersSixteenBit;
    }
    source.streamed = true;
    source.read = streamPosition;
    source.origin = nextBoundary - positionAtFrame(static_cast<uint64_t>(framesPerBuffer));
    source.boundary = nextBoundary;
    source.beyondReadable = nextReady;
    return true;
}

void QDSVoice::streamRendered(QPosition lastRead)
{
    streamPosition = lastRead;
    advancePending = true;
}

void QDSVoice::enterBuffer()
{
    const int64_t frames = std::max<int64_t>(framesPerBuffer, 1);
    const int64_t passed = std::max<int64_t>(wholeFrameOf(streamPosition) - frames, 0) / frames;
    nextBoundary = positionAtFrame(static_cast<uint64_t>((passed + 2) * frames));
    const int buffer = static_cast<int>(passed % 2);
    if (buffer == currentBuffer)
        return;
    frameAt(framesPerBuffer - 1, previousLeft, previousRight, false);
    if (currentBuffer >= 0)
        postFill(currentBuffer);
    currentBuffer = buffer;
    currentReady = nextReady = false;
    // Real time cannot wait: the buffer plays as silence until its fill lands, and counts once.
    if (!isPendingIn(fillState.load(std::memory_order_acquire), buffer))
        currentReady = true;
    else if (!context.offline)
        context.underruns.fetch_add(1, std::memory_order_relaxed);
}

bool QDSVoice::isPendingIn(uint32_t state, int buffer)
{
    const uint32_t count = countOf(state);
    if (count == 0)
        return false;
    const int first = firstOf(state);
    return buffer < 0 || first < 0 || first == buffer || count >= 2;
}

bool QDSVoice::makeReady(int buffer)
{
    if (buffer < 0)
        return true;  // the preload lives in the zone
    uint32_t state = fillState.load(std::memory_order_acquire);
    if (!isPendingIn(state, buffer))
        return true;
    if (!context.offline)
        return false;
    // Offline the render waits for the streaming thread, which never waits for the audio
    // thread: the wait ends once the fill lands. Without a streaming thread nothing would come.
    // The thread may not have been woken for this block's requests yet.
    if (context.streamingWakeWanted)
    {
        context.streamingWakeWanted = false;
        QEngineGlobals::instance().postStreaming();
    }
    while (isPendingIn(state, buffer) && QEngineGlobals::instance().isRunning())
    {
        QPlatform::waitWhileEqual(fillState, state, std::memory_order_acquire);
        state = fillState.load(std::memory_order_acquire);
    }
    return !isPendingIn(state, buffer);
}

void QDSVoice::postFill(int buffer)
{
    uint32_t state = fillState.load(std::memory_order_relaxed);
    uint32_t next = 0;
    do
    {
        const uint32_t count = countOf(state);
        if (count == countMask)
            return;  // a streaming thread stalled for years; nothing more to remember
        // Only the first request of a run names the buffer: later ones alternate from it.
        next = pack(count + 1, count == 0 ? buffer : firstOf(state));
    } while (!fillState.compare_exchange_weak(state, next, std::memory_order_release, std::memory_order_relaxed));
    context.streamingWakeWanted = true;
}

void QDSVoice::frameAt(int64_t index, float& left, float& right, bool fromNextBuffer)
{
    const int buffer = fromNextBuffer ? following(currentBuffer) : currentBuffer;
    if (!streaming || buffer < 0)
    {
        QVoice::frameAt(index, left, right, false);
        return;
    }
    if (!(fromNextBuffer ? nextReady : currentReady))
    {
        left = right = 0.0f;  // being filled: never read what the streaming thread writes
        return;
    }
    const auto frame = static_cast<size_t>(std::clamp<int64_t>(index, 0, framesPerBuffer - 1));
    const size_t channels = mono ? 1 : 2;
    const size_t first = frame * channels;
    const auto slot = static_cast<size_t>(buffer);
    if (buffersSixteenBit)
    {
        left = buffers16[slot][first] / 32768.0f;
        right = mono ? left : buffers16[slot][first + 1] / 32768.0f;
    }
    else
    {
        left = buffersFloat[slot][first];
        right = mono ? left : buffersFloat[slot][first + 1];
    }
}

void* QDSVoice::bufferData(int buffer)
{
    const auto slot = static_cast<size_t>(buffer);
    return buffersSixteenBit ? static_cast<void*>(buffers16[slot].get()) : static_cast<void*>(buffersFloat[slot].get());
}

void QDSVoice::fillBuffer(int buffer, QOpenSoundFiles& openFiles)
{
    // The refill writes every frame of the buffer: frames the sound cannot give (past its end, or
    // a sound that no longer opens) become silence rather than whatever the buffer held two
    // buffers ago, or nothing at all on the first fill.
    nextReadPosition = streamZone->refill(nextReadPosition, bufferData(buffer), openFiles);
}

void QDSVoice::serveFills(QOpenSoundFiles& openFiles)
{
    std::lock_guard lock(bufferMutex);
    uint32_t state = fillState.load(std::memory_order_acquire);
    while (countOf(state) > 0)
    {
        const int first = firstOf(state);
        if (streamZone != nullptr)
        {
            if (first < 0)
            {
                fillBuffer(0, openFiles);
                fillBuffer(1, openFiles);
            }
            else
                fillBuffer(first, openFiles);
        }
        // The voice may have posted more while the fill ran; it only ever adds to the count.
        uint32_t next = 0;
        do
        {
            const uint32_t left = countOf(state) - 1;
            next = left == 0 ? 0 : pack(left, following(first));
        } while (!fillState.compare_exchange_weak(state, next, std::memory_order_acq_rel, std::memory_order_acquire));
        QPlatform::wakeWaiters(fillState, true);
        state = next;
    }
}

void QDSVoice::dropRequests()
{
    std::lock_guard lock(bufferMutex);
    streamZone = nullptr;
    fillState.store(0, std::memory_order_release);
    QPlatform::wakeWaiters(fillState, true);
}
