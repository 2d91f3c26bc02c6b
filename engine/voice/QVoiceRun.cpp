// A plain voice rendering a run of samples at once. Every sample goes through the same
// arithmetic, in the same order, as renderSample, so the output is bit for bit the same; what
// the run saves is the per-sample dispatch: the virtual frame reads, the quality and format
// branches, and reading the zone and instrument again for every sample.
#include "voice/QVoice.h"

#include "instrument/QInstrument.h"
#include "instrument/QZone.h"
#include "voice/QInterpolation.h"
#include "voice/QSmoothing.h"
#include "voice/QVoiceConstants.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

namespace
{
using namespace QVoiceConstants;

// What the voice reads from its zone, fixed for the run. Copied into locals so that writes to
// the output buffers cannot force the compiler to read them again every sample.
struct ZoneRun
{
    float attack = 0.0f;
    float decay = 0.0f;
    float release = 0.0f;  // the coefficient in force: the fast one for a stolen voice
    bool releaseToZero = false;
    float sustain = 0.0f;
    double targetLeft = 0.0;
    double targetRight = 0.0;
    bool forwardLoop = false;
    double loopStart = 0.0;
    double loopLength = 0.0;
    double loopEnd = 0.0;
    double end = 0.0;
};

// The voice's moving state, carried through the run and written back at its end.
struct VoiceRun
{
    double position = 0.0;
    double increment = 0.0;
    double leftGain = 0.0;
    double rightGain = 0.0;
    float level = 0.0f;
    bool attacking = false;
    bool released = false;
};

inline float sampleValue(int16_t sample)
{
    return sample / 32768.0f;
}

inline float sampleValue(float sample)
{
    return sample;
}

// Both channels of a frame side by side, so that a stereo frame is interpolated in one pass.
// (A GCC and Clang vector: element-wise IEEE float arithmetic, lane by lane as for one float.)
using Frame = float __attribute__((vector_size(8)));

// One channel (Mono) or both channels of frame, read from the zone's memory.
template <bool Mono, typename Sample>
inline auto frameValue(const Sample* frames, int64_t frame)
{
    if constexpr (Mono)
        return sampleValue(frames[frame]);
    else
        return Frame{sampleValue(frames[2 * frame]), sampleValue(frames[2 * frame + 1])};
}

// The interpolated frame at x, as QVoice::interpolate computes it from a zone's memory, where
// readFrame clamps every index to the frames held and a mono sound gives the same value twice.
template <InterpolationQuality Quality, bool Mono, typename Sample>
inline Frame interpolatedFrame(const Sample* frames, int64_t frameCount, double position)
{
    using Value = decltype(frameValue<Mono>(frames, 0));
    const double x = std::isnan(position) ? 0.0 : std::clamp(position, 0.0, maxPosition);
    // x is at least 0 and below 2^63, so converting to an integer and back truncates exactly as
    // std::trunc does, without the library call that trunc becomes on baseline x86-64. (Only
    // -0.0 comes back as +0.0, which changes neither the frame nor the fraction.)
    const auto frame = static_cast<int64_t>(x);
    const auto whole = static_cast<double>(frame);
    Value before{};
    Value y0;
    Value y1;
    Value y2;
    if (frame >= 1 && frame + 2 < frameCount)
    {
        // Far from both ends, which is nearly always: no clamping.
        before = frameValue<Mono>(frames, frame - 1);
        y0 = frameValue<Mono>(frames, frame);
        y1 = frameValue<Mono>(frames, frame + 1);
        y2 = frameValue<Mono>(frames, frame + 2);
    }
    else
    {
        const auto clamped = [&](int64_t index)
        { return frameValue<Mono>(frames, std::clamp<int64_t>(index, 0, frameCount - 1)); };
        if (frame >= 1)
            before = clamped(frame - 1);
        y0 = clamped(frame);
        y1 = clamped(frame + 1);
        y2 = clamped(frame + 2);
    }
    Value out = y0;
    if (x != whole)
        out = interpolation::channel<Quality>(before, y0, y1, y2, static_cast<float>(x - whole));
    if constexpr (Mono)
        return Frame{out, out};
    else
        return out;
}

// renderSample's steps 2 to 6 for samples from .. to - 1, stopping before a sample whose
// envelope or position ends the voice.
template <InterpolationQuality Quality, bool Mono, typename Sample>
int renderFrames(const Sample* frames, int64_t frameCount, const ZoneRun& zoneRun, VoiceRun& voiceRun, float* left,
                 float* right, const float* gainLeft, const float* gainRight, int from, int to)
{
    const ZoneRun z = zoneRun;
    VoiceRun v = voiceRun;
    int index = from;
    for (; index < to; ++index)
    {
        Frame sample = interpolatedFrame<Quality, Mono>(frames, frameCount, v.position);

        float level = v.level;
        bool attacking = v.attacking;
        if (v.released)
        {
            if (z.releaseToZero)
                level = 0.0f;
            level -= (level + releaseOvershoot) * z.release;
            if (level <= 0.0f)
                break;
        }
        else if (attacking)
        {
            level += (attackAim - level) * z.attack;
            if (level > 1.0f)
            {
                level = 1.0f;
                attacking = false;
            }
        }
        else if (z.decay != 0.0f)
        {
            level += (z.sustain - level) * z.decay;
        }
        sample *= level;

        const double leftGain = moveToward(v.leftGain, z.targetLeft, gainStep);
        const double rightGain = moveToward(v.rightGain, z.targetRight, gainStep);

        double next = v.position + v.increment;
        if (z.forwardLoop)
        {
            const double overshoot = next - z.loopEnd;
            if (z.loopLength > 0.0 && overshoot >= 0.0)
                next = z.loopStart + std::fmod(overshoot, z.loopLength);
        }
        if (next >= z.end)
            break;

        v.level = level;
        v.attacking = attacking;
        v.leftGain = leftGain;
        v.rightGain = rightGain;
        v.position = next;
        left[index] += static_cast<float>(sample[0] * leftGain) * gainLeft[index];
        right[index] += static_cast<float>(sample[1] * rightGain) * gainRight[index];
    }
    voiceRun = v;
    return index;
}

template <bool Mono, typename Sample>
int renderWithQuality(InterpolationQuality quality, const Sample* frames, int64_t frameCount, const ZoneRun& z,
                      VoiceRun& v, float* left, float* right, const float* gainLeft, const float* gainRight, int from,
                      int to)
{
    switch (quality)
    {
        case InterpolationQuality::Low:
            return renderFrames<InterpolationQuality::Low, Mono>(frames, frameCount, z, v, left, right, gainLeft,
                                                                 gainRight, from, to);
        case InterpolationQuality::Mid:
            return renderFrames<InterpolationQuality::Mid, Mono>(frames, frameCount, z, v, left, right, gainLeft,
                                                                 gainRight, from, to);
        case InterpolationQuality::High:
        default:  // a damaged record's unknown quality plays at the default one
            return renderFrames<InterpolationQuality::High, Mono>(frames, frameCount, z, v, left, right, gainLeft,
                                                                  gainRight, from, to);
    }
}

template <typename Sample>
int renderWithLayout(bool mono, InterpolationQuality quality, const Sample* frames, int64_t frameCount,
                     const ZoneRun& z, VoiceRun& v, float* left, float* right, const float* gainLeft,
                     const float* gainRight, int from, int to)
{
    if (mono)
        return renderWithQuality<true>(quality, frames, frameCount, z, v, left, right, gainLeft, gainRight, from, to);
    return renderWithQuality<false>(quality, frames, frameCount, z, v, left, right, gainLeft, gainRight, from, to);
}
}  // namespace

int QVoice::renderRun(float* left, float* right, const float* gainLeft, const float* gainRight, int from, int to)
{
    if (!active)
        return to;
    // A streaming voice reads through its own frameAt, a gliding one recomputes its pitch every
    // sample, and a zone whose layout differs from the voice's copy plays by readFrame's rules:
    // all of them go sample by sample.
    if (typeid(*this) != typeid(QVoice) || streaming || glideTime > 0.0f || playedZone == nullptr)
        return from;
    const QZone& zone = *playedZone;
    const int64_t frameCount = zone.framesHeld();
    if (zone.mono != mono || frameCount <= 0)
        return from;

    const QZoneSettings& zs = zone.settings;
    ZoneRun z;
    z.attack = zone.attackCoefficient;
    z.decay = zone.decayCoefficient;
    z.releaseToZero = zone.releaseCoefficient == 0.0f;
    z.release = stealPending || fastReleasing ? fastReleaseCoefficient : zone.releaseCoefficient;
    z.sustain = zone.sustainGain;
    z.targetLeft = zone.zoneGain * zone.panLeftGain * velocityGain;
    z.targetRight = zone.zoneGain * zone.panRightGain * velocityGain;
    z.forwardLoop = zs.loopMode == LoopMode::Forward;
    z.loopStart = static_cast<double>(zs.loopStart);
    z.loopLength = static_cast<double>(zs.loopEnd) - z.loopStart;
    z.loopEnd = static_cast<double>(zs.loopEnd);
    z.end = static_cast<double>(zs.end);

    // Nothing the increment depends on moves during a run, so recomputing it every sample, as
    // renderSample does while the pitch or the LFO may move, gives this value every time.
    const bool recompute = instrument.isPitchMoving() || instrument.settings().lfoDepth > 0.0f;
    VoiceRun v{position,        recompute ? pitchedIncrement() : increment,
               currentLeftGain, currentRightGain,
               envelopeLevel,   attacking,
               released};

    const int stopped = zone.sixteenBit ? renderWithLayout(mono, interpolation, zone.samples16.data(), frameCount, z, v,
                                                           left, right, gainLeft, gainRight, from, to)
                                        : renderWithLayout(mono, interpolation, zone.samplesFloat.data(), frameCount, z,
                                                           v, left, right, gainLeft, gainRight, from, to);
    if (stopped == from)
        return from;  // nothing rendered: the voice stays exactly as it was
    position = v.position;
    increment = v.increment;
    currentLeftGain = v.leftGain;
    currentRightGain = v.rightGain;
    envelopeLevel = v.level;
    attacking = v.attacking;
    return stopped;
}
