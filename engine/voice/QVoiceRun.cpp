// The voice loop: one voice renders a run of samples at a time, whatever kind it is. Plain voices
// read the zone's memory, streaming voices the preload or the stream buffer they play (both a
// QFrameSource); gliding voices and voices whose pitch the bend or the LFO moves recompute their
// increment every sample from the voice context, as renderSample does. What the loop saves
// against renderSample is the per-sample dispatch (virtual frame reads, quality and format
// branches, reading the zone and the instrument again), the envelope and gain steps while they
// rest, and the conversions of 16-bit samples (the scale moves into the gain). Where four samples
// in a row need nothing but the plain steps, their interpolations and their mix run together, a
// vector lane per sample, each sample computed with the same operations in the same order.
//
// It follows renderSample's arithmetic closely (the same position, increment, envelope and gain
// steps), but not to the bit: the gains are applied in another order. Frames near the ends of a
// source, and samples that end the voice or change stream buffers, go through frameAt and
// renderSample, which know what lies beyond.
#include "voice/QVoice.h"

#include "voice/QSmoothing.h"
#include "voice/QTapWeights.h"
#include "voice/QVoiceConstants.h"
#include "voice/QVoiceZone.h"

#include <cmath>
#include <limits>

namespace
{
using namespace QVoiceConstants;

// Positions and increments the loop accepts: far below where a double loses its fraction. Others
// (only a damaged record makes them) go sample by sample, where every position is clamped.
constexpr double largestPosition = 1.0e12;
constexpr double largestIncrement = 1.0e6;

// What the loop reads, fixed for the run. Copied into locals so that writes to the output
// buffers cannot force the compiler to read them again every sample.
struct RunFixed
{
    QEnvelopeShape envelope;
    double targetLeft = 0.0;
    double targetRight = 0.0;
    bool forwardLoop = false;
    double loopStart = 0.0;
    double loopLength = 0.0;
    double loopEnd = 0.0;
    double end = 0.0;

    // The source: frames the read position reads, and the read position from which the samples
    // go one at a time (two frames before the next stream buffer).
    int64_t frameCount = 0;
    double origin = 0.0;
    double boundary = 0.0;
    bool beyondReadable = false;
    bool streamed = false;
    float scale = 1.0f;  // 1/32768 for 16-bit frames, applied with the gains

    // Pitch: recomputed every sample while it moves.
    bool gliding = false;
    float glideStep = 0.0f;
    float glideTarget = 1.0f;
    double baseIncrement = 1.0;
    const QVoiceContext* context = nullptr;
};

// The voice's moving state, carried through the run and written back at its end.
struct RunState
{
    double position = 0.0;
    double read = 0.0;  // the stream position of a streaming voice, at the sample being rendered
    double lastRead = 0.0;
    double increment = 0.0;
    double leftGain = 0.0;
    double rightGain = 0.0;
    float level = 0.0f;
    float glide = 1.0f;
    bool attacking = false;
    bool released = false;
    bool atBoundary = false;  // stopped where the source must be asked for again
};

// A frame's value in the source's sample type: what frameAt gave back, exactly (16-bit samples
// come back divided by 32768).
template <typename Sample>
inline Sample storedValue(float value)
{
    if constexpr (sizeof(Sample) == 2)
        return static_cast<Sample>(value * 32768.0f);
    else
        return value;
}

// Whether the envelope stays where it is: not attacking, not released, and no decay left that
// would move it (a decay whose step no longer changes the level rests for good).
inline bool envelopeRests(const RunFixed& z, const RunState& v)
{
    if (v.released || v.attacking)
        return false;
    const QEnvelopeShape& e = z.envelope;
    return e.decay == 0.0f || v.level + (e.sustain - v.level) * e.decay == v.level;
}

// Four samples at once when none of them needs more than the loop's plain steps: the positions,
// envelope, gains and pitch advance sample by sample as below (in locals, given up at the first
// sample that would stop the loop), then the four interpolations and the mix into the outputs
// run across the four samples, a vector lane each. False leaves the voice as it was.
template <InterpolationQuality Quality, bool Mono, typename Sample, bool Steady, bool Bending, bool Streamed>
[[gnu::always_inline]] inline bool renderFour(const Sample* frames, const RunFixed& z, RunState& v, float* left,
                                              float* right, const float* gainLeft, const float* gainRight, int index,
                                              float steadyLeft, float steadyRight)
{
    using tapweights::Floats;
    // The moving state in locals (registers), written back only when all four samples render.
    double position = v.position;
    double readAt = v.read;
    double lastRead = v.lastRead;
    double increment = v.increment;
    double leftGain = v.leftGain;
    double rightGain = v.rightGain;
    float level = v.level;
    float glide = v.glide;
    bool attacking = v.attacking;
    // Kept as scalars and gathered into vectors from registers: a vector loaded from four
    // scalar stores would wait for them to drain.
    int64_t firsts[4];
    float fractions[4];
    float gainsLeft[4];
    float gainsRight[4];
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k)
    {
        const double read = Streamed ? readAt : position;
        if (Streamed && (read >= z.boundary || (read + 2.0 >= z.boundary && !z.beyondReadable)))
            return false;
        const double x = read - z.origin;
        const auto whole = static_cast<int64_t>(x);
        const auto wholeValue = static_cast<double>(whole);
        if (!(whole >= 1 && whole - 1 + tapweights::framesRead<Mono, Sample>() <= z.frameCount))
            return false;
        firsts[k] = whole - 1;
        fractions[k] = static_cast<float>(x - wholeValue);  // 0 exactly when on a frame

        if constexpr (!Steady)
        {
            if (!stepEnvelope(z.envelope, v.released, level, attacking))
                return false;
            leftGain = moveToward(leftGain, z.targetLeft, gainStep);
            rightGain = moveToward(rightGain, z.targetRight, gainStep);
            gainsLeft[k] = level * static_cast<float>(leftGain) * z.scale;
            gainsRight[k] = level * static_cast<float>(rightGain) * z.scale;
        }

        if constexpr (Bending)
        {
            if (z.gliding)
                glide = std::fabs(z.glideStep) > std::fabs(z.glideTarget - glide) ? z.glideTarget : glide + z.glideStep;
            if (z.gliding || z.context->recomputesPitchAt(index + k))
            {
                double ratio = 1.0;
                double lfoRatio = 1.0;
                z.context->pitchAt(index + k, ratio, lfoRatio);
                increment = z.baseIncrement * ratio * glide * lfoRatio;
            }
        }

        double next = position + increment;
        if (z.forwardLoop)
        {
            const double overshoot = next - z.loopEnd;
            if (z.loopLength > 0.0 && overshoot >= 0.0)
                next = z.loopStart + std::fmod(overshoot, z.loopLength);
        }
        if (next >= z.end)
            return false;
        position = next;
        if constexpr (Streamed)
        {
            lastRead = read;
            readAt = read + increment;
        }
    }

    const Floats fraction{fractions[0], fractions[1], fractions[2], fractions[3]};
    Floats taps[4];
    tapweights::weightsAcross<Quality>(fraction, fraction == Floats(0.0f), taps);
    Floats lefts[4];
    Floats rights[4];
    tapweights::columns<Mono>(frames, firsts, lefts, rights);
    const Floats sampleLeft = tapweights::weightedSum(taps, lefts);
    const Floats sampleRight = Mono ? sampleLeft : tapweights::weightedSum(taps, rights);
    const Floats levelLeft =
        Steady ? Floats(steadyLeft) : Floats{gainsLeft[0], gainsLeft[1], gainsLeft[2], gainsLeft[3]};
    const Floats levelRight =
        Steady ? Floats(steadyRight) : Floats{gainsRight[0], gainsRight[1], gainsRight[2], gainsRight[3]};
    const Floats outLeft =
        Floats::load_unaligned(left + index) + sampleLeft * levelLeft * Floats::load_unaligned(gainLeft + index);
    const Floats outRight =
        Floats::load_unaligned(right + index) + sampleRight * levelRight * Floats::load_unaligned(gainRight + index);
    outLeft.store_unaligned(left + index);
    outRight.store_unaligned(right + index);
    v.position = position;
    v.read = readAt;
    v.lastRead = lastRead;
    v.increment = increment;
    v.leftGain = leftGain;
    v.rightGain = rightGain;
    v.level = level;
    v.glide = glide;
    v.attacking = attacking;
    return true;
}

// renderSample's steps for samples from .. to - 1, stopping before a sample that ends the voice,
// that reads past the source's boundary, or whose envelope would end the voice.
// Steady: the envelope and the gains rest for the whole run. Bending: the increment is
// recomputed every sample.
template <InterpolationQuality Quality, bool Mono, typename Sample, bool Steady, bool Bending, bool Streamed>
int renderFrames(QVoice& voice, const Sample* frames, const RunFixed& zoneRun, RunState& voiceRun, float* left,
                 float* right, const float* gainLeft, const float* gainRight, int from, int to)
{
    const RunFixed z = zoneRun;
    RunState v = voiceRun;
    // Resting envelope and gains fold into one gain per channel.
    const float steadyLeft = v.level * static_cast<float>(v.leftGain) * z.scale;
    const float steadyRight = v.level * static_cast<float>(v.rightGain) * z.scale;
    int index = from;
    while (index < to)
    {
        if (index + 4 <= to
            && renderFour<Quality, Mono, Sample, Steady, Bending, Streamed>(frames, z, v, left, right, gainLeft,
                                                                            gainRight, index, steadyLeft, steadyRight))
        {
            index += 4;
            continue;
        }
        const double read = Streamed ? v.read : v.position;
        // A streaming voice enters its next buffer, or reads from it, only once frameSource has
        // made sure it landed.
        if (Streamed && (read >= z.boundary || (read + 2.0 >= z.boundary && !z.beyondReadable)))
        {
            v.atBoundary = true;
            break;
        }
        const double x = read - z.origin;
        const auto whole = static_cast<int64_t>(x);
        const auto wholeValue = static_cast<double>(whole);
        const bool exact = x == wholeValue;
        const auto fraction = static_cast<float>(x - wholeValue);
        float sampleLeft = 0.0f;
        float sampleRight = 0.0f;
        if (whole >= 1 && whole - 1 + tapweights::framesRead<Mono, Sample>() <= z.frameCount)
        {
            tapweights::apply<Mono>(frames, whole - 1, tapweights::weights<Quality>(fraction, exact), sampleLeft,
                                    sampleRight);
        }
        else
        {
            // Near an end of the source the neighbours come from beyond it, through frameAt; they
            // go through the same weights as frames read directly, so a sample is the same
            // whichever way its frames came.
            float lefts[4];
            float rights[4];
            voice.neighbourFrames(whole, lefts, rights);
            Sample edge[8] = {};
            for (int k = 0; k < 4; ++k)
            {
                if constexpr (Mono)
                {
                    edge[k] = storedValue<Sample>(lefts[k]);
                }
                else
                {
                    edge[2 * k] = storedValue<Sample>(lefts[k]);
                    edge[2 * k + 1] = storedValue<Sample>(rights[k]);
                }
            }
            tapweights::apply<Mono>(edge, 0, tapweights::weights<Quality>(fraction, exact), sampleLeft, sampleRight);
        }

        float level = v.level;
        bool attacking = v.attacking;
        double leftGain = v.leftGain;
        double rightGain = v.rightGain;
        float gainL = steadyLeft;
        float gainR = steadyRight;
        if constexpr (!Steady)
        {
            if (!stepEnvelope(z.envelope, v.released, level, attacking))
                break;  // renderSample stops the voice (and starts a pending note)
            leftGain = moveToward(leftGain, z.targetLeft, gainStep);
            rightGain = moveToward(rightGain, z.targetRight, gainStep);
            gainL = level * static_cast<float>(leftGain) * z.scale;
            gainR = level * static_cast<float>(rightGain) * z.scale;
        }

        double increment = v.increment;
        float glide = v.glide;
        if constexpr (Bending)
        {
            if (z.gliding)
                glide = std::fabs(z.glideStep) > std::fabs(z.glideTarget - glide) ? z.glideTarget : glide + z.glideStep;
            if (z.gliding || z.context->recomputesPitchAt(index))
            {
                double ratio = 1.0;
                double lfoRatio = 1.0;
                z.context->pitchAt(index, ratio, lfoRatio);
                increment = z.baseIncrement * ratio * glide * lfoRatio;
            }
        }

        double next = v.position + increment;
        if (z.forwardLoop)
        {
            const double overshoot = next - z.loopEnd;
            if (z.loopLength > 0.0 && overshoot >= 0.0)
                next = z.loopStart + std::fmod(overshoot, z.loopLength);
        }
        if (next >= z.end)
            break;  // renderSample stops the voice at its end

        v.level = level;
        v.attacking = attacking;
        v.leftGain = leftGain;
        v.rightGain = rightGain;
        v.increment = increment;
        v.glide = glide;
        v.position = next;
        if constexpr (Streamed)
        {
            v.lastRead = read;
            v.read = read + increment;
        }
        left[index] += sampleLeft * gainL * gainLeft[index];
        right[index] += sampleRight * gainR * gainRight[index];
        ++index;
    }
    voiceRun = v;
    return index;
}

template <InterpolationQuality Quality, bool Mono, typename Sample, bool Steady>
int renderWithSource(bool bending, QVoice& voice, const Sample* frames, const RunFixed& z, RunState& v, float* left,
                     float* right, const float* gainLeft, const float* gainRight, int from, int to)
{
    if (!bending && !z.streamed)
        return renderFrames<Quality, Mono, Sample, Steady, false, false>(voice, frames, z, v, left, right, gainLeft,
                                                                         gainRight, from, to);
    if (!z.streamed)
        return renderFrames<Quality, Mono, Sample, Steady, true, false>(voice, frames, z, v, left, right, gainLeft,
                                                                        gainRight, from, to);
    if (!bending)
        return renderFrames<Quality, Mono, Sample, Steady, false, true>(voice, frames, z, v, left, right, gainLeft,
                                                                        gainRight, from, to);
    return renderFrames<Quality, Mono, Sample, Steady, true, true>(voice, frames, z, v, left, right, gainLeft,
                                                                   gainRight, from, to);
}

template <InterpolationQuality Quality, bool Mono, typename Sample>
int renderWithMotion(bool steady, bool bending, QVoice& voice, const Sample* frames, const RunFixed& z, RunState& v,
                     float* left, float* right, const float* gainLeft, const float* gainRight, int from, int to)
{
    if (steady)
        return renderWithSource<Quality, Mono, Sample, true>(bending, voice, frames, z, v, left, right, gainLeft,
                                                             gainRight, from, to);
    return renderWithSource<Quality, Mono, Sample, false>(bending, voice, frames, z, v, left, right, gainLeft,
                                                          gainRight, from, to);
}

template <bool Mono, typename Sample>
int renderWithQuality(InterpolationQuality quality, bool steady, bool bending, QVoice& voice, const Sample* frames,
                      const RunFixed& z, RunState& v, float* left, float* right, const float* gainLeft,
                      const float* gainRight, int from, int to)
{
    switch (quality)
    {
        case InterpolationQuality::Low:
            return renderWithMotion<InterpolationQuality::Low, Mono>(steady, bending, voice, frames, z, v, left, right,
                                                                     gainLeft, gainRight, from, to);
        case InterpolationQuality::Mid:
            return renderWithMotion<InterpolationQuality::Mid, Mono>(steady, bending, voice, frames, z, v, left, right,
                                                                     gainLeft, gainRight, from, to);
        case InterpolationQuality::High:
        default:  // a damaged record's unknown quality plays at the default one
            return renderWithMotion<InterpolationQuality::High, Mono>(steady, bending, voice, frames, z, v, left, right,
                                                                      gainLeft, gainRight, from, to);
    }
}

template <typename Sample>
int renderWithLayout(bool mono, InterpolationQuality quality, bool steady, bool bending, QVoice& voice,
                     const Sample* frames, const RunFixed& z, RunState& v, float* left, float* right,
                     const float* gainLeft, const float* gainRight, int from, int to)
{
    if (mono)
        return renderWithQuality<true>(quality, steady, bending, voice, frames, z, v, left, right, gainLeft, gainRight,
                                       from, to);
    return renderWithQuality<false>(quality, steady, bending, voice, frames, z, v, left, right, gainLeft, gainRight,
                                    from, to);
}

bool usable(double value, double largest)
{
    return std::isfinite(value) && value >= 0.0 && value <= largest;
}
}  // namespace

bool QVoice::frameSource(QFrameSource& source)
{
    if (playedZone == nullptr || playedZone->mono != mono)
        return false;  // a zone whose layout changed under the voice plays by readFrame's rules
    const QVoiceZone& zone = *playedZone;
    source.frameCount = zone.framesHeld();
    source.mono = zone.mono;
    source.sixteenBit = zone.sixteenBit;
    source.frames = zone.sixteenBit ? static_cast<const void*>(zone.samples16.data())
                                    : static_cast<const void*>(zone.samplesFloat.data());
    source.streamed = false;
    source.read = position;
    source.origin = 0.0;
    source.boundary = std::numeric_limits<double>::infinity();
    return source.frameCount > 0;
}

int QVoice::renderRun(float* left, float* right, const float* gainLeft, const float* gainRight, int from, int to)
{
    if (!active)
        return to;
    int index = from;
    while (index < to)
    {
        // A streaming voice asks again at each buffer boundary; frameSource enters the buffer.
        QFrameSource source;
        if (playedZone == nullptr || !frameSource(source))
            return index;
        bool atBoundary = false;
        const int stopped = renderFromSource(source, left, right, gainLeft, gainRight, index, to, atBoundary);
        if (!atBoundary || stopped == index)
            return stopped;
        index = stopped;
    }
    return index;
}

int QVoice::renderFromSource(const QFrameSource& source, float* left, float* right, const float* gainLeft,
                             const float* gainRight, int from, int to, bool& atBoundary)
{
    const QVoiceZone& zone = *playedZone;
    const QZoneSettings& zs = zone.settings;

    RunFixed z;
    z.envelope = envelopeShape();
    z.targetLeft = zone.zoneGain * zone.panLeftGain * velocityGain;
    z.targetRight = zone.zoneGain * zone.panRightGain * velocityGain;
    z.forwardLoop = zs.loopMode == LoopMode::Forward;
    z.loopStart = static_cast<double>(zs.loopStart);
    z.loopLength = static_cast<double>(zs.loopEnd) - z.loopStart;
    z.loopEnd = static_cast<double>(zs.loopEnd);
    z.end = static_cast<double>(zs.end);
    z.frameCount = source.frameCount;
    z.origin = source.origin;
    z.boundary = source.boundary;
    z.beyondReadable = source.beyondReadable;
    z.streamed = source.streamed;
    z.scale = source.sixteenBit ? 1.0f / 32768.0f : 1.0f;
    z.gliding = glideTime > 0.0f;
    z.glideStep = glideStep;
    z.glideTarget = glideTargetRatio;
    z.baseIncrement = baseIncrement;
    z.context = &context;

    RunState v;
    v.position = position;
    v.read = source.read;
    v.increment = increment;
    v.leftGain = currentLeftGain;
    v.rightGain = currentRightGain;
    v.level = envelopeLevel;
    v.glide = glideRatio;
    v.attacking = attacking;
    v.released = released;
    if (!usable(v.position, largestPosition) || !usable(v.read, largestPosition)
        || !(v.increment > 0.0 && v.increment <= largestIncrement))
        return from;

    const bool steady = envelopeRests(z, v) && v.leftGain == z.targetLeft && v.rightGain == z.targetRight;
    const bool bending = z.gliding || !context.pitchSteady;
    const int stopped =
        source.sixteenBit
            ? renderWithLayout(mono, interpolation, steady, bending, *this, static_cast<const int16_t*>(source.frames),
                               z, v, left, right, gainLeft, gainRight, from, to)
            : renderWithLayout(mono, interpolation, steady, bending, *this, static_cast<const float*>(source.frames), z,
                               v, left, right, gainLeft, gainRight, from, to);
    atBoundary = v.atBoundary;
    if (stopped == from)
        return from;  // nothing rendered: the voice stays exactly as it was
    position = v.position;
    increment = v.increment;
    currentLeftGain = v.leftGain;
    currentRightGain = v.rightGain;
    envelopeLevel = v.level;
    attacking = v.attacking;
    glideRatio = v.glide;
    if (source.streamed)
        streamRendered(v.lastRead);
    return stopped;
}
