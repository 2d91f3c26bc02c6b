// The voice loop's kernels. What they save against renderSample is the per-sample dispatch
// (virtual frame reads, quality and format branches, reading the zone and the instrument again),
// the envelope and gain steps while they rest, and the conversions of 16-bit samples (the scale
// moves into the gain). Where four samples in a row need nothing but the plain steps, their
// envelope levels, interpolations and mix run together, a vector lane per sample, each sample
// computed with the same operations in the same order as alone.
//
// They follow renderSample's arithmetic closely (the same position, increment, envelope and gain
// steps), but not to the bit: the gains are applied in another order. Frames near the ends of a
// source, and samples that end the voice or change stream buffers, go through frameAt and
// renderSample, which know what lies beyond.
//
// This file is compiled once for SSE2 and once for x86-64-v3: everything in it has internal
// linkage but the one function that hands out its kernels, so the two builds never share code.
#include "voice/QVoiceLoop.h"

#include "voice/QTapWeights.h"
#include "voice/QVoice.h"

#include <array>
#include <cstddef>
#include <type_traits>
#include <utility>

namespace
{
using QVoiceLoop::Fixed;
using QVoiceLoop::Kernel;
using QVoiceLoop::State;
using tapweights::Floats;

// The moving scalars of State, which the kernels keep in registers (an aggregate holding the
// envelope's state as well would live on the stack).
struct Cursor
{
    QPosition position;
    QPosition read;
    QPosition lastRead;
    double increment;
    QPosition step;
    double leftGain;
    double rightGain;
    float glide;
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

// A streaming voice enters its next buffer, or reads from it, only once frameSource has made sure
// it landed.
template <bool Streamed>
[[gnu::always_inline]] inline bool beforeBoundary(const Fixed& z, QPosition read)
{
    return !Streamed || !(read >= z.boundary || (read + 2 * positionOne >= z.boundary && !z.beyondReadable));
}

// The sample's frames from the read position: the frame before the one it reads (y-1) and the
// fraction (0 exactly when on a frame); false when the four frames are not all in the source.
template <bool Mono, typename Sample>
[[gnu::always_inline]] inline bool locate(const Fixed& z, QPosition read, int64_t& first, float& fraction)
{
    const QPosition x = read - z.origin;
    first = wholeFrameOf(x) - 1;
    fraction = fractionOf(x);
    return first >= 0 && first + tapweights::framesRead<Mono, Sample>() <= z.frameCount;
}

// The step from one sample to the next after the envelope's: the gains (when they move), the
// glide and the pitch, and the position. False when the position passes the zone's end: the
// sample is renderSample's, which stops the voice there.
template <bool Steady, bool Bending, bool Streamed>
[[gnu::always_inline]] inline bool advance(const Fixed& z, Cursor& s, int index, QPosition read, bool gainsMove)
{
    if (!Steady && gainsMove)
        stepGains(s.leftGain, s.rightGain, z.targetLeft, z.targetRight);
    if constexpr (Bending)
    {
        if (z.gliding)
            s.glide = stepGlide(s.glide, z.glideStep, z.glideTarget);
        if (z.gliding || z.context->recomputesPitchAt(index))
        {
            double ratio = 1.0;
            double lfoRatio = 1.0;
            z.context->pitchAt(index, ratio, lfoRatio);
            s.increment = z.baseIncrement * ratio * s.glide * lfoRatio;
            s.step = stepOf(s.increment);
        }
    }
    const QPosition next = nextPosition(z.range, s.position, s.step);
    if (next >= z.range.end)
        return false;
    s.position = next;
    if constexpr (Streamed)
    {
        s.lastRead = read;
        s.read = read + s.step;
    }
    return true;
}

// The envelope's next four levels, as QEnvelopeMotion::step gives them one at a time; false when
// one of them ends the attack or the note, which the samples one at a time then handle.
[[gnu::always_inline]] inline bool fourLevels(const QEnvelopeCurves& curves, QEnvelopeMotion& m, Floats& levels)
{
    const QEnvelopeCurve& c = curves.curves[m.stage];
    const auto phase = static_cast<size_t>(m.phase);
    // The samples of this group take its anchor, those of the next one the next anchor.
    const double nextAnchor = m.anchor - m.anchor * c.lossFour;
    const auto anchor = static_cast<float>(m.anchor);
    const auto next = static_cast<float>(nextAnchor);
    const Floats anchors =
        xsimd::select(Floats(static_cast<float>(phase)) + Floats{0.0f, 1.0f, 2.0f, 3.0f} < Floats(4.0f), Floats(anchor),
                      Floats(next));
    levels = Floats(m.aim) + (anchors - anchors * Floats::load_unaligned(c.losses + phase));
    if (m.stage == QEnvelopeCurves::releaseStage
            ? xsimd::any(levels <= Floats(0.0f))
            : (m.stage == QEnvelopeCurves::attackStage && xsimd::any(levels > Floats(1.0f))))
        return false;
    const float last = phase == 0 ? anchor : next;
    m.level = m.aim + (last - last * c.losses[phase + 3]);
    m.anchor = nextAnchor;
    return true;
}

// Where the four samples of a group read and at what gains: kept as scalars and gathered into
// vectors from registers (a vector loaded from four scalar stores would wait for them to drain).
struct Group
{
    int64_t firsts[4];
    Floats fraction;
    float gainsLeft[4];  // with the 16-bit scale; only the first while the gains rest
    float gainsRight[4];
};

template <bool GainsMove>
[[gnu::always_inline]] inline void groupGains(const Fixed& z, Cursor& s, Group& g, int k)
{
    if (GainsMove || k == 0)
    {
        g.gainsLeft[k] = static_cast<float>(s.leftGain) * z.scale;
        g.gainsRight[k] = static_cast<float>(s.rightGain) * z.scale;
    }
}

// The group's four positions at once, for a steady step that neither wraps nor ends within the
// group: four sums, exactly where four single steps land. The reads only grow, so the first and
// the last say whether all four lie in the source. False when the group is not such a group.
template <bool Mono, typename Sample, bool Steady, bool Streamed, bool GainsMove>
[[gnu::always_inline]] inline bool stepAtOnce(const Fixed& z, Cursor& s, Group& g)
{
    const QPosition after = s.position + 4 * s.step;
    if ((z.range.forwardLoop && z.range.loopLength > 0 && after >= z.range.loopEnd) || after >= z.range.end)
        return false;
    const QPosition reads = Streamed ? s.read : s.position;
    const QPosition lastRead = reads + 3 * s.step;
    int64_t lastFirst = 0;
    float unused = 0.0f;
    if (!beforeBoundary<Streamed>(z, lastRead) || !locate<Mono, Sample>(z, reads, g.firsts[0], unused)
        || !locate<Mono, Sample>(z, lastRead, lastFirst, unused))
        return false;
    const QPosition x = reads - z.origin;
    g.firsts[1] = wholeFrameOf(x + s.step) - 1;
    g.firsts[2] = wholeFrameOf(x + 2 * s.step) - 1;
    g.firsts[3] = lastFirst;
    // The fractions from the low 32 bits alone: the sums wrap there, their low 24 bits do not.
    using tapweights::Ints;
    const auto low = static_cast<int32_t>(static_cast<uint32_t>(x));
    const auto step = static_cast<int32_t>(static_cast<uint32_t>(s.step));
    g.fraction = xsimd::to_float((Ints(low) + Ints{0, step, 2 * step, 3 * step}) & Ints(positionFractionMask))
                 * Floats(1.0f / 16777216.0f);
    for (int k = 0; k < (GainsMove ? 4 : 1); ++k)
    {
        if (!Steady && GainsMove)
            stepGains(s.leftGain, s.rightGain, z.targetLeft, z.targetRight);
        groupGains<GainsMove>(z, s, g, k);
    }
    s.position = after;
    if constexpr (Streamed)
    {
        s.lastRead = lastRead;
        s.read = lastRead + s.step;
    }
    return true;
}

// The group's samples one step after the other (a pitch that moves, a loop that wraps); false at
// the first sample that would stop the loop.
template <bool Mono, typename Sample, bool Steady, bool Bending, bool Streamed, bool GainsMove>
[[gnu::always_inline]] inline bool stepInTurn(const Fixed& z, Cursor& s, Group& g, int index)
{
    float fractions[4];
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k)
    {
        const QPosition read = Streamed ? s.read : s.position;
        if (!beforeBoundary<Streamed>(z, read) || !locate<Mono, Sample>(z, read, g.firsts[k], fractions[k])
            || !advance<Steady, Bending, Streamed>(z, s, index + k, read, GainsMove))
            return false;
        groupGains<GainsMove>(z, s, g, k);
    }
    g.fraction = Floats{fractions[0], fractions[1], fractions[2], fractions[3]};
    return true;
}

// The group's four interpolations and their mix into the outputs, a vector lane each.
template <InterpolationQuality Quality, bool Mono, typename Sample, bool Steady, bool GainsMove>
[[gnu::always_inline]] inline void mixGroup(const Sample* frames, const Group& g, const Floats& levels,
                                            const QVoiceOutputs& out, int index, float steadyLeft, float steadyRight)
{
    Floats taps[4];
    tapweights::weightsAcross<Quality>(g.fraction, g.fraction == Floats(0.0f), taps);
    Floats lefts[4];
    Floats rights[4];
    tapweights::columns<Mono>(frames, g.firsts, lefts, rights);
    const Floats sampleLeft = tapweights::weightedSum(taps, lefts);
    const Floats sampleRight = Mono ? sampleLeft : tapweights::weightedSum(taps, rights);
    Floats levelLeft(steadyLeft);
    Floats levelRight(steadyRight);
    if constexpr (!Steady)
    {
        const auto& l = g.gainsLeft;
        const auto& r = g.gainsRight;
        levelLeft = levels * (GainsMove ? Floats{l[0], l[1], l[2], l[3]} : Floats(l[0]));
        levelRight = levels * (GainsMove ? Floats{r[0], r[1], r[2], r[3]} : Floats(r[0]));
    }
    const Floats outLeft = Floats::load_unaligned(out.left + index)
                           + sampleLeft * levelLeft * Floats::load_unaligned(out.gainLeft + index);
    const Floats outRight = Floats::load_unaligned(out.right + index)
                            + sampleRight * levelRight * Floats::load_unaligned(out.gainRight + index);
    outLeft.store_unaligned(out.left + index);
    outRight.store_unaligned(out.right + index);
}

// Four samples at once when none of them needs more than the plain steps: the envelope's four
// levels as one vector, the four positions (at once where the step is steady), then the four
// interpolations and the mix. False leaves the voice as it was.
template <InterpolationQuality Quality, bool Mono, typename Sample, bool Steady, bool Bending, bool Streamed,
          bool GainsMove>
[[gnu::always_inline]] inline bool renderFour(const Sample* frames, const Fixed& z, Cursor& v,
                                              QEnvelopeMotion& envelope, const QVoiceOutputs& out, int index,
                                              float steadyLeft, float steadyRight)
{
    // Written back only when all four samples render.
    Cursor s = v;
    QEnvelopeMotion e = envelope;
    Floats levels(1.0f);
    if constexpr (!Steady)
    {
        if (!fourLevels(*z.envelope, e, levels))
            return false;
    }
    Group g;
    if (!((!Bending && stepAtOnce<Mono, Sample, Steady, Streamed, GainsMove>(z, s, g))
          || stepInTurn<Mono, Sample, Steady, Bending, Streamed, GainsMove>(z, s, g, index)))
        return false;
    mixGroup<Quality, Mono, Sample, Steady, GainsMove>(frames, g, levels, out, index, steadyLeft, steadyRight);
    v = s;
    if constexpr (!Steady)
        envelope = e;
    return true;
}

// One sample through the same steps; false leaves the voice as it was.
template <InterpolationQuality Quality, bool Mono, typename Sample, bool Steady, bool Bending, bool Streamed>
[[gnu::always_inline]] inline bool renderOne(QVoice& voice, const Sample* frames, const Fixed& z, Cursor& v,
                                             QEnvelopeMotion& envelope, const QVoiceOutputs& out, int index,
                                             float steadyLeft, float steadyRight, bool& atBoundary)
{
    Cursor s = v;
    QEnvelopeMotion e = envelope;
    const QPosition read = Streamed ? s.read : s.position;
    if (!beforeBoundary<Streamed>(z, read))
    {
        atBoundary = true;
        return false;
    }
    int64_t first = 0;
    float fraction = 0.0f;
    float sampleLeft = 0.0f;
    float sampleRight = 0.0f;
    if (locate<Mono, Sample>(z, read, first, fraction))
    {
        tapweights::apply<Mono>(frames, first, tapweights::weights<Quality>(fraction, fraction == 0.0f), sampleLeft,
                                sampleRight);
    }
    else
    {
        // Near an end of the source the neighbours come from beyond it, through frameAt; they go
        // through the same weights as frames read directly, so a sample is the same whichever
        // way its frames came.
        float lefts[4];
        float rights[4];
        voice.neighbourFrames(first + 1, lefts, rights);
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
        tapweights::apply<Mono>(edge, 0, tapweights::weights<Quality>(fraction, fraction == 0.0f), sampleLeft,
                                sampleRight);
    }

    if constexpr (!Steady)
    {
        if (!e.step(*z.envelope))
            return false;  // renderSample stops the voice (and starts a pending note)
    }
    if (!advance<Steady, Bending, Streamed>(z, s, index, read, true))
        return false;  // renderSample stops the voice at its end
    float gainL = steadyLeft;
    float gainR = steadyRight;
    if constexpr (!Steady)
    {
        gainL = e.level * (static_cast<float>(s.leftGain) * z.scale);
        gainR = e.level * (static_cast<float>(s.rightGain) * z.scale);
    }
    out.left[index] += sampleLeft * gainL * out.gainLeft[index];
    out.right[index] += sampleRight * gainR * out.gainRight[index];
    v = s;
    envelope = e;
    return true;
}

template <InterpolationQuality Quality, bool Mono, typename Sample, bool Steady, bool Bending, bool Streamed>
int render(QVoice& voice, const void* source, const Fixed& fixed, State& state, const QVoiceOutputs& outputs, int from,
           int to)
{
    // Copied into locals so that writes to the output buffers cannot force the compiler to read
    // them again every sample.
    const Fixed z = fixed;
    const QVoiceOutputs out = outputs;
    const auto* frames = static_cast<const Sample*>(source);
    Cursor v{.position = state.position,
             .read = state.read,
             .lastRead = state.lastRead,
             .increment = state.increment,
             .step = state.step,
             .leftGain = state.leftGain,
             .rightGain = state.rightGain,
             .glide = state.glide};
    QEnvelopeMotion envelope = state.envelope;
    // Resting envelope and gains fold into one gain per channel.
    const float steadyLeft = envelope.level * static_cast<float>(v.leftGain) * z.scale;
    const float steadyRight = envelope.level * static_cast<float>(v.rightGain) * z.scale;
    bool atBoundary = false;
    int index = from;
    while (index < to)
    {
        // Gains that have reached the zone's stay there: a group of four steps them only while
        // they move.
        const bool gainsMove = !Steady && (v.leftGain != z.targetLeft || v.rightGain != z.targetRight);
        if (index + 4 <= to
            && (gainsMove ? renderFour<Quality, Mono, Sample, Steady, Bending, Streamed, true>(
                    frames, z, v, envelope, out, index, steadyLeft, steadyRight)
                          : renderFour<Quality, Mono, Sample, Steady, Bending, Streamed, false>(
                              frames, z, v, envelope, out, index, steadyLeft, steadyRight)))
        {
            index += 4;
            continue;
        }
        if (!renderOne<Quality, Mono, Sample, Steady, Bending, Streamed>(voice, frames, z, v, envelope, out, index,
                                                                         steadyLeft, steadyRight, atBoundary))
            break;
        ++index;
    }
    state.position = v.position;
    state.read = v.read;
    state.lastRead = v.lastRead;
    state.increment = v.increment;
    state.step = v.step;
    state.leftGain = v.leftGain;
    state.rightGain = v.rightGain;
    state.glide = v.glide;
    state.envelope = envelope;
    state.atBoundary = atBoundary;
    return index;
}

// The kernel at an index of kernelIndex's order.
template <size_t Index>
constexpr Kernel kernelAt()
{
    constexpr bool streamed = (Index & 1) != 0;
    constexpr bool bending = ((Index >> 1) & 1) != 0;
    constexpr bool steady = ((Index >> 2) & 1) != 0;
    constexpr size_t layout = Index >> 3;  // (sixteenBit * 2 + mono) * 3 + quality
    constexpr auto quality = static_cast<InterpolationQuality>(layout % 3);
    constexpr bool mono = ((layout / 3) & 1) != 0;
    constexpr bool sixteenBit = ((layout / 6) & 1) != 0;
    using Sample = std::conditional_t<sixteenBit, int16_t, float>;
    return &render<quality, mono, Sample, steady, bending, streamed>;
}

template <size_t... Index>
constexpr std::array<Kernel, sizeof...(Index)> makeKernels(std::index_sequence<Index...>)
{
    return {kernelAt<Index>()...};
}

constexpr std::array<Kernel, QVoiceLoop::kernelCount> builtKernels =
    makeKernels(std::make_index_sequence<QVoiceLoop::kernelCount>());
}  // namespace

#if defined(TESSALINE_VOICE_LOOP_AVX2)
const QVoiceLoop::Kernel* QVoiceLoop::kernelsAvx2()
#else
const QVoiceLoop::Kernel* QVoiceLoop::kernelsSse2()
#endif
{
    return builtKernels.data();
}
