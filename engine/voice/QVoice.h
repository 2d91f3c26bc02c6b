#pragma once

#include "format/QEnums.h"
#include "voice/QEnvelope.h"
#include "voice/QFrameSource.h"
#include "voice/QVoiceContext.h"
#include "voice/QVoiceLoop.h"
#include "voice/QVoiceStep.h"

#include <cstdint>

class QVoiceZone;

// One sounding zone. The instrument owns a fixed pool of voices and asks each for one stereo
// sample per output sample; a voice reads its instrument only through the QVoiceContext it is
// built with, and plays any QVoiceZone. Every operation here runs on the audio thread unless it says
// otherwise; none allocates, locks or waits. The slot order of the virtual operations is part
// of the contract: keep the declarations in this order.
class QVoice
{
public:
    // Message or loader thread (the pool is built by QInstrument::allocateVoices). The context
    // outlives the voice.
    explicit QVoice(const QVoiceContext& voiceContext);
    virtual ~QVoice() = default;

    QVoice(const QVoice&) = delete;
    QVoice& operator=(const QVoice&) = delete;

    // Starts the zone, or remembers it as the pending note while a steal fades; false when
    // nothing started now.
    virtual bool start(QVoiceZone* zoneToPlay, int key, int velocity, int channel);
    // One sample into left and right; false (and silence) when the voice is not active.
    virtual bool renderSample(float& left, float& right);
    virtual QVoiceZone* zone() const { return playedZone; }
    virtual bool isActive() const { return active; }
    virtual bool isReleased() const { return released; }
    virtual void release();
    virtual void fastRelease();
    // Silences the voice at once; a pending stolen note starts on it.
    virtual void stop();
    // Fades the voice fast and keeps the next note pending; stealing again stops it at once.
    virtual void steal();
    virtual void cancelPending();
    virtual int key() const { return playedKey; }
    virtual int channel() const { return playedChannel; }
    virtual double startTime() const { return startedAt; }
    virtual void setStartTime(double ms) { startedAt = ms; }
    virtual bool isSustained() const { return sustained; }
    virtual void setSustained(bool held) { sustained = held; }
    // True when a steal is pending for this key and the pending channel is this one or 0 (any).
    virtual bool isPendingFor(int key, int channel) const;
    virtual void tickEnvelope();
    virtual void interpolate(double atPosition, float& left, float& right);
    virtual void frameAt(int64_t index, float& left, float& right, bool fromNextBuffer);

    // Message or loader thread with the audio thread kept away (suspended), not a slot: stops the
    // voice, drops a pending note and forgets the zone, so that nothing reads a zone about to be
    // destroyed (a stopped voice is still asked which output its zone plays on).
    void forgetZone();

    // Audio thread, not a slot: renders samples from .. to - 1 of the run the voice context
    // describes into out (all indexed from the run's first sample). Every kind of voice (plain,
    // streaming, gliding, with the LFO on its pitch) goes through the same loop. It stops at a
    // sample that ends the voice or needs what only renderSample does (entering the next stream
    // buffer), leaving that sample to renderSample; answers the index where it stopped (to when
    // inactive).
    int renderRun(const QVoiceOutputs& out, int from, int to);

    // Audio thread, not slots: where the frames at the voice's read position can be read
    // directly (false when they cannot now: a stream buffer still being filled, or the next
    // sample enters another buffer), and, after renderRun rendered samples from a streamed
    // source, the read position of the last of them.
    virtual bool frameSource(QFrameSource& source);
    virtual void streamRendered(QPosition) {}
    // Audio thread: the interpolated frame at whole + fraction read through frameAt, exactly as
    // interpolate does once it has found the frame (exact: the fraction is 0).
    void readInterpolated(int64_t whole, bool exact, float fraction, float& left, float& right);
    // Audio thread: frames whole - 1 .. whole + 2 (left and right, four each) as interpolate reads
    // them through frameAt, from beyond the ends of the zone or of a stream buffer.
    void neighbourFrames(int64_t whole, float* lefts, float* rights);

    // Any thread: read-only views for tests and displays.
    bool isStealPending() const { return stealPending; }
    bool isFastReleasing() const { return fastReleasing; }
    float envelope() const { return envelopeMotion.level; }
    double playbackPosition() const { return framesOf(position); }
    double currentIncrement() const { return increment; }

protected:
    // The frequency ratio and gain of a new sound, from the zone, the key and the velocity.
    void beginSound(QVoiceZone* zoneToPlay, int key, int velocity);
    // Sets the glide ratios for a new sound or a legato bend to key.
    void beginGlide(int key, bool legato);
    // The envelope coefficients of the zone played, with the release in force. Needs a zone.
    QEnvelopeShape envelopeShape() const;
    // The envelope takes the shape in force now: called when the voice is released or stolen,
    // and before every sample or run, where it sees a zone edited under the voice.
    void followEnvelope();
    // Base increment times pitch bend, glide and (for the pitch target) the LFO.
    void recomputeIncrement();
    // The increment recomputeIncrement sets, without setting it: from the run's pitch in the voice
    // context while the voices render, else from the context's pitch state between runs (a note
    // starting).
    double pitchedIncrement() const;
    // Moves the position by the step, wrapping a forward loop; false at the zone's end.
    bool advancePosition();
    // The loop and the end of the zone played. Needs a zone.
    QPlayRange playRange() const;
    // renderRun's samples from one source; atBoundary says it stopped where the source must be
    // asked for again.
    int renderFromSource(const QFrameSource& source, const QVoiceOutputs& out, int from, int to, bool& atBoundary);
    // The four-point interpolation of the frames around x with the quality in force.
    void interpolateFrames(int64_t whole, float fraction, float& left, float& right);

    const QVoiceContext& context;

    // Copies of the context's settings in force when the voice started.
    QVoiceZone* playedZone = nullptr;
    bool mono = false;
    bool streaming = false;
    bool sixteenBit = true;
    int32_t streamBufferFrames = 0;
    InterpolationQuality interpolation = InterpolationQuality::High;

    bool active = false;
    bool released = false;
    bool sustained = false;  // held by the pedal after its note-off
    bool stealPending = false;
    bool fastReleasing = false;
    bool stoppedDuringTick = false;  // set by stop, so renderSample sees an envelope that ended

    double startedAt = 0.0;  // ms, the oldest voice is stolen first

    // The note waiting for a stolen voice to fade.
    QVoiceZone* pendingZone = nullptr;
    int pendingKey = 0;
    int pendingVelocity = 0;
    int pendingChannel = 0;

    double increment = 1.0;        // frames of the sound per output sample
    double baseIncrement = 1.0;    // before pitch bend, glide and LFO
    QPosition step = positionOne;  // the increment as the position moves by it
    QPosition position = 0;

    int playedKey = 0;
    int startingKey = 0;  // legato glides are measured from here
    int playedChannel = 0;

    double currentLeftGain = 0.0;  // smoothed towards the zone's gains
    double currentRightGain = 0.0;
    QEnvelopeCurves envelopeCurves;
    QEnvelopeMotion envelopeMotion;
    float velocityGain = 1.0f;

    float glideRatio = 1.0f;
    float glideTargetRatio = 1.0f;
    float glideStep = 0.0f;
    float glideTime = 0.0f;

    // Last frame of the previous stream buffer, for interpolation across the boundary.
    float previousLeft = 0.0f;
    float previousRight = 0.0f;
};
