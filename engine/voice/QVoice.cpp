/*
 * Plays one note of a sampled zone, one output sample at a time. start() sets up pitch, gains and
 * envelope; renderSample() then reads the sound at the current position, shapes it and moves on
 * until the envelope or the zone's end leads to stop(). A stolen voice fades out first: steal()
 * sets stealPending, start() parks the next note in the pending fields, and stop() launches it, so
 * a voice can be active again right after stopping. Frames are read through the virtual frameAt(),
 * which lets a streaming voice supply its own buffers.
 */
#include "voice/QVoice.h"

#include "dsp/QTables.h"
#include "voice/QEnvelope.h"
#include "voice/QInterpolation.h"
#include "voice/QVoiceConstants.h"
#include "voice/QVoiceStep.h"
#include "voice/QVoiceZone.h"

#include <algorithm>
#include <cmath>

namespace
{
using namespace QVoiceConstants;

float interpolateChannel(InterpolationQuality quality, float ym1, float y0, float y1, float y2, float f)
{
    switch (quality)
    {
        case InterpolationQuality::Low:
            return interpolation::linear(ym1, y0, y1, y2, f);
        case InterpolationQuality::Mid:
            return interpolation::hermite(ym1, y0, y1, y2, f);
        case InterpolationQuality::High:
        default:  // a damaged record's unknown quality plays at the default one
            return interpolation::optimal(ym1, y0, y1, y2, f);
    }
}

bool playsPoly(PlayMode mode)
{
    // Unknown modes from a damaged record play as Poly.
    return mode != PlayMode::Mono && mode != PlayMode::Legato;
}
}  // namespace

QVoice::QVoice(const QVoiceContext& voiceContext) : context(voiceContext)
{
}

// The result tells whether the note began now: a parked note returns false and begins later, from
// stop().
bool QVoice::start(QVoiceZone* zoneToPlay, int key, int velocity, int channel)
{
    if (zoneToPlay == nullptr)
        return false;
    // Tested before active, because a fading voice is still active and would otherwise pass for
    // the legato one. A second note parked during the same fade replaces the first.
    if (stealPending)
    {
        // The fade of the stolen note is still running; stop() starts this one when it ends.
        pendingZone = zoneToPlay;
        pendingKey = key;
        pendingVelocity = velocity;
        pendingChannel = channel;
        return false;
    }
    previousLeft = previousRight = 0.0f;
    // An active voice handed out again is the legato voice: it keeps its zone, position and
    // envelope and only bends to the new key.
    const bool legato = active;
    if (!legato)
        beginSound(zoneToPlay, key, velocity);
    beginGlide(key, legato);
    // Needs baseIncrement from beginSound() and glideRatio from beginGlide(), so it runs after
    // both.
    recomputeIncrement();
    playedChannel = channel;
    active = true;
    sustained = false;
    return true;
}

void QVoice::beginSound(QVoiceZone* zoneToPlay, int key, int velocity)
{
    const QInstrumentSettings& s = *context.settings;
    playedZone = zoneToPlay;
    mono = zoneToPlay->mono;
    // A plain voice reads the zone's memory; a streaming voice turns this on once it plays
    // from its own buffers.
    streaming = false;
    sixteenBit = s.sixteenBitStorage != 0;
    streamBufferFrames = s.streamBufferFrames;
    interpolation = s.interpolation;
    position = positionAtFrame(zoneToPlay->settings.start);

    fastReleasing = false;
    released = false;
    // envelopeShape() reads playedZone and fastReleasing, so both are set above; a leftover
    // fastReleasing would give this note the fast release.
    envelopeCurves.set(envelopeShape());
    envelopeMotion.start(envelopeCurves);
    increment = 1.0;
    playedKey = startingKey = key;
    glideRatio = 1.0f;

    // A sound without a usable rate (a zone built in memory, a damaged header) plays one frame
    // per output sample rather than dividing by zero or running backwards.
    const float rate = context.sampleRate.load(std::memory_order_relaxed);
    const int32_t soundRate = zoneToPlay->sound != nullptr ? zoneToPlay->sound->sampleRate() : 0;
    // Sound frames per output sample before any transposition: a 44100 Hz sound at 48000 Hz output
    // advances 0.91875 frames a sample.
    baseIncrement = (soundRate > 0 ? static_cast<double>(soundRate) : rate) / rate;

    // Computed wide: a damaged record's floor and span can overflow int32 when added.
    const float spanDb = static_cast<float>(std::fabs(static_cast<double>(s.velocitySpanTerm) + s.velocityFloor));
    // The curve value moves the level up from the floor by a share of the span. With a floor of
    // -24 and a span term of 0 the span is 24 dB, so a curve value of 0.5 gives -12 dB and 1 gives
    // 0 dB.
    const float velocityDb =
        velocityCurveValue(s.velocityCurve, velocity) * spanDb + static_cast<float>(s.velocityFloor);
    velocityGain = gainForDb(velocityDb);
    currentLeftGain = static_cast<double>(zoneToPlay->panLeftGain * zoneToPlay->zoneGain * velocityGain);
    currentRightGain = static_cast<double>(zoneToPlay->panRightGain * zoneToPlay->zoneGain * velocityGain);

    const float transpose = zoneToPlay->groupSettings != nullptr ? zoneToPlay->groupSettings->transpose : 0.0f;
    // Transpose counts semitones and tune hundredths of one: transpose 1 and tune 50 make 1.5, and
    // key 64 on root key 60 raises that to 5.5.
    float semitones = (transpose * 100.0f + zoneToPlay->settings.tune) / 100.0f;
    // Computed wide: a damaged record's root key can be any int.
    if (zoneToPlay->settings.fixedPitch == 0)
        semitones += static_cast<float>(static_cast<int64_t>(key) - zoneToPlay->settings.rootKey);
    baseIncrement *= ratioForSemitones(semitones);

    // The gains start at the velocity's level and then glide to full level.
    if (zoneToPlay->settings.ignoreVelocity != 0)
        velocityGain = 1.0f;
}

// Glides work on a ratio that multiplies baseIncrement, which already holds the pitch of
// startingKey, so a ratio of 1 means the key the sound was started with.
void QVoice::beginGlide(int key, bool legato)
{
    const QInstrumentSettings& s = *context.settings;
    const bool poly = playsPoly(s.playMode);
    const float glideMs = poly ? 0.0f : s.glideTime;
    if (legato)
    {
        // Measured from startingKey, not from the last key played: a sound started at 60 and bent
        // to 62, then 67, aims at 7 semitones. glideRatio keeps its present value, so an
        // unfinished glide continues from where it is.
        glideTargetRatio = ratioForSemitones(static_cast<float>(key - startingKey));
        playedKey = key;
    }
    else
    {
        // A new sound starts at the pitch of the origin key and moves to its own: from 60 to 72
        // the ratio runs from 0.5 to 1.
        glideRatio = ratioForSemitones(static_cast<float>(context.glideOriginKey - key));
        glideTargetRatio = 1.0f;
    }
    // The step is linear in the ratio and applies per output sample: from 0.5 to 1 in 100 ms at
    // 48000 Hz it is 0.5 / 4800, about 0.000104.
    if (glideMs > 0.0f)
        glideStep =
            (glideTargetRatio - glideRatio) / (glideMs * context.sampleRate.load(std::memory_order_relaxed) / 1000.0f);
    else
        glideRatio = glideTargetRatio;
    if (poly)
        glideRatio = glideTargetRatio = 1.0f;
    glideTime = glideMs;
}

void QVoice::recomputeIncrement()
{
    increment = pitchedIncrement();
    step = stepOf(increment);
}

// While a block renders, the bend and LFO ratios are those of the sample being rendered; outside
// rendering they come from the context's current values.
double QVoice::pitchedIncrement() const
{
    double ratio = 1.0;
    double lfoRatio = 1.0;
    if (context.rendering)
    {
        context.pitchAt(context.sample, ratio, lfoRatio);
    }
    else
    {
        ratio = context.currentPitchRatio;
        const QInstrumentSettings& s = *context.settings;
        if (s.lfoTarget == LfoTarget::Pitch)
            lfoRatio = ratioForSemitones(context.lfoValue * s.lfoDepth);
    }
    return baseIncrement * ratio * glideRatio * lfoRatio;
}

bool QVoice::renderSample(float& left, float& right)
{
    left = right = 0.0f;
    if (!active)
        return false;

    float sampleLeft = 0.0f;
    float sampleRight = 0.0f;
    interpolate(framesOf(position), sampleLeft, sampleRight);

    // active cannot show that the note ended, since stop() may already have started the parked
    // one; this flag can.
    stoppedDuringTick = false;
    tickEnvelope();
    // The envelope ended the note: it contributes nothing now. A stolen note that started in
    // its place begins with the next sample, from its first frame.
    if (stoppedDuringTick)
        return active;
    sampleLeft *= envelopeMotion.level;
    sampleRight *= envelopeMotion.level;

    const QVoiceZone& z = *playedZone;
    stepGains(currentLeftGain, currentRightGain, z.zoneGain * z.panLeftGain * velocityGain,
              z.zoneGain * z.panRightGain * velocityGain);
    left = static_cast<float>(sampleLeft * currentLeftGain);
    right = static_cast<float>(sampleRight * currentRightGain);

    const bool gliding = glideTime > 0.0f;
    if (gliding)
        glideRatio = stepGlide(glideRatio, glideStep, glideTargetRatio);
    if (gliding || context.recomputesPitchAt(context.sample))
        recomputeIncrement();

    // Reaching the end stops the voice after its last sample has been written, so that sample is
    // still heard.
    if (!advancePosition())
        stop();
    return active;
}

bool QVoice::advancePosition()
{
    const QPlayRange range = playRange();
    position = nextPosition(range, position, step);
    return position < range.end;
}

QPlayRange QVoice::playRange() const
{
    const QZoneSettings& z = playedZone->settings;
    QPlayRange range;
    range.forwardLoop = z.loopMode == LoopMode::Forward;
    range.loopStart = positionAtFrame(z.loopStart);
    range.loopEnd = positionAtFrame(z.loopEnd);
    range.loopLength = range.loopEnd - range.loopStart;
    range.end = positionAtFrame(z.end);
    return range;
}

// The envelope follows at once rather than at the next sample, so its state already shows the
// release on return.
void QVoice::release()
{
    if (active)
    {
        released = true;
        followEnvelope();
    }
}

void QVoice::fastRelease()
{
    if (active)
    {
        fastReleasing = true;
        released = true;
        followEnvelope();
    }
}

void QVoice::stop()
{
    active = false;
    fastReleasing = false;
    stoppedDuringTick = true;
    // active and stealPending are cleared before start() runs; otherwise it would take the note
    // for legato or park it again. With no note parked the zone is null and start() does nothing.
    if (stealPending)
    {
        stealPending = false;
        QVoiceZone* const next = pendingZone;
        pendingZone = nullptr;
        start(next, pendingKey, pendingVelocity, pendingChannel);
    }
}

void QVoice::steal()
{
    // A second steal cuts the fade short and starts the parked note, if there is one, immediately.
    if (stealPending)
    {
        stop();
        return;
    }
    stealPending = true;
    release();
}

void QVoice::forgetZone()
{
    // Cancelled first, or stop() would start the parked note.
    cancelPending();
    stop();
    playedZone = nullptr;
}

// A fade begun by steal() goes on, but at the zone's own release rate, unless fastRelease() was
// also called.
void QVoice::cancelPending()
{
    stealPending = false;
    pendingZone = nullptr;
}

bool QVoice::isPendingFor(int key, int channel) const
{
    // A note parked on channel 0 matches whichever channel is asked for.
    return stealPending && pendingKey == key && (pendingChannel == channel || pendingChannel == 0);
}

void QVoice::tickEnvelope()
{
    if (playedZone == nullptr)
        return;
    followEnvelope();
    if (!envelopeMotion.step(envelopeCurves))
        stop();
}

void QVoice::followEnvelope()
{
    if (playedZone != nullptr)
        followShape(envelopeCurves, envelopeMotion, envelopeShape(), released);
}

QEnvelopeShape QVoice::envelopeShape() const
{
    const QVoiceZone& z = *playedZone;
    QEnvelopeShape shape;
    shape.attack = z.attackCoefficient;
    shape.decay = z.decayCoefficient;
    shape.release = stealPending || fastReleasing ? fastReleaseCoefficient : z.releaseCoefficient;
    // Taken from the zone even during a steal, so a zone without release drops to 0 at once
    // instead of fading.
    shape.releaseToZero = z.releaseCoefficient == 0.0f;
    shape.sustain = z.sustainGain;
    return shape;
}

void QVoice::interpolate(double atPosition, float& left, float& right)
{
    // Clamping would let a NaN through, and converting that to an integer is undefined.
    const double x = std::isnan(atPosition) ? 0.0 : std::clamp(atPosition, 0.0, maxPosition);
    const double whole = std::trunc(x);
    int64_t frame = static_cast<int64_t>(whole);
    // Stream positions run on across buffers, so the frame is taken within one: with 4096-frame
    // buffers, position 5000.25 reads frame 904 at fraction 0.25.
    if (streaming && streamBufferFrames > 0)
        frame %= streamBufferFrames;
    readInterpolated(frame, x == whole, static_cast<float>(x - whole), left, right);
}

void QVoice::readInterpolated(int64_t whole, bool exact, float fraction, float& left, float& right)
{
    // Not just a shortcut: at fraction 0 the High polynomial weights y0 by about 0.59 and blends
    // in its neighbours, while this returns the frame itself.
    if (exact)
        frameAt(whole, left, right, false);
    else
        interpolateFrames(whole, fraction, left, right);
}

void QVoice::interpolateFrames(int64_t whole, float fraction, float& left, float& right)
{
    float lefts[4];
    float rights[4];
    neighbourFrames(whole, lefts, rights);
    left = interpolateChannel(interpolation, lefts[0], lefts[1], lefts[2], lefts[3], fraction);
    right = mono ? left : interpolateChannel(interpolation, rights[0], rights[1], rights[2], rights[3], fraction);
}

void QVoice::neighbourFrames(int64_t whole, float* lefts, float* rights)
{
    // Frames whole - 1 .. whole + 2; the one before frame 0 is silence.
    lefts[0] = rights[0] = 0.0f;
    frameAt(whole, lefts[1], rights[1], false);
    frameAt(whole + 1, lefts[2], rights[2], false);
    frameAt(whole + 2, lefts[3], rights[3], false);
    if (whole >= 1)
        frameAt(whole - 1, lefts[0], rights[0], false);

    if (streaming)
    {
        // Across a buffer boundary the neighbours live in the previous or the next buffer.
        if (whole == 0)
        {
            lefts[0] = previousLeft;
            rights[0] = previousRight;
        }
        // With 4096-frame buffers, frame 4095 takes both following frames from the next buffer,
        // and frame 4094 just the last. The reads above have already asked frameAt() for those
        // indexes past the end, so an override must tolerate them.
        if (whole + 1 == streamBufferFrames)
        {
            frameAt(0, lefts[2], rights[2], true);
            frameAt(1, lefts[3], rights[3], true);
        }
        else if (whole + 2 == streamBufferFrames)
        {
            frameAt(0, lefts[3], rights[3], true);
        }
    }
}

// The zone's memory is one piece, so the next-buffer flag has no meaning here.
void QVoice::frameAt(int64_t index, float& left, float& right, bool)
{
    if (playedZone == nullptr)
    {
        left = right = 0.0f;
        return;
    }
    playedZone->readFrame(index, left, right);
}
