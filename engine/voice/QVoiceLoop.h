#pragma once

#include "format/QEnums.h"
#include "voice/QEnvelope.h"
#include "voice/QVoiceContext.h"
#include "voice/QVoiceStep.h"

#include <cstdint>

class QVoice;

// Where a run's samples go: each sample is added into left and right times that sample's mix
// gains (all four indexed from the run's first sample).
struct QVoiceOutputs
{
    float* left = nullptr;
    float* right = nullptr;
    const float* gainLeft = nullptr;
    const float* gainRight = nullptr;
};

// The voice loop's kernels: one per sample format, channel layout, interpolation quality and kind
// of motion, each rendering a voice's samples from one frame source (QVoiceRun.cpp asks for the
// source and picks the kernel). The kernels are built twice, for SSE2, which every x86-64
// processor has, and for x86-64-v3 (AVX2), with the same operations in the same order, so both
// give the same bits; kernels() answers the set this processor runs, chosen once.
namespace QVoiceLoop
{
// What a kernel reads, fixed for the run.
struct Fixed
{
    const QEnvelopeCurves* envelope = nullptr;
    double targetLeft = 0.0;
    double targetRight = 0.0;
    QPlayRange range;

    // The source: frames the read position reads, and the read position from which the samples
    // go one at a time (two frames before the next stream buffer).
    int64_t frameCount = 0;
    QPosition origin = 0;
    QPosition boundary = 0;
    bool beyondReadable = false;
    // 1/32768 for 16-bit frames, applied with the gains (a power of two: it scales them exactly,
    // whichever product it joins).
    float scale = 1.0f;

    // Pitch: recomputed every sample while it moves.
    bool gliding = false;
    float glideStep = 0.0f;
    float glideTarget = 1.0f;
    double baseIncrement = 1.0;
    const QVoiceContext* context = nullptr;
};

// The voice's moving state, carried through the run and written back at its end.
struct State
{
    QPosition position = 0;
    QPosition read = 0;  // the stream position of a streaming voice, at the sample being rendered
    QPosition lastRead = 0;
    double increment = 0.0;
    QPosition step = 0;  // the increment as the positions move by it
    double leftGain = 0.0;
    double rightGain = 0.0;
    QEnvelopeMotion envelope;
    float glide = 1.0f;
    bool atBoundary = false;  // stopped where the source must be asked for again
};

// What a kernel's samples need: whether the envelope and gains rest for the whole run (steady),
// whether the increment is recomputed every sample (bending), and whether the read position is
// the stream position (streamed).
struct Kind
{
    bool sixteenBit = true;
    bool mono = false;
    InterpolationQuality quality = InterpolationQuality::High;
    bool steady = false;
    bool bending = false;
    bool streamed = false;
};

// Renders samples from .. to - 1 from frames, stopping before a sample that ends the voice, that
// reads past the source's boundary, or whose envelope ends the voice; answers where it stopped.
using Kernel = int (*)(QVoice& voice, const void* frames, const Fixed& fixed, State& state, const QVoiceOutputs& out,
                       int from, int to);

inline constexpr int kernelCount = 2 * 2 * 3 * 2 * 2 * 2;

inline int kernelIndex(const Kind& k)
{
    // A damaged record's unknown quality plays at the default one.
    const int quality = k.quality == InterpolationQuality::Low ? 0 : (k.quality == InterpolationQuality::Mid ? 1 : 2);
    return ((((static_cast<int>(k.sixteenBit) * 2 + static_cast<int>(k.mono)) * 3 + quality) * 2
             + static_cast<int>(k.steady))
                * 2
            + static_cast<int>(k.bending))
               * 2
           + static_cast<int>(k.streamed);
}

// The kernels built for each instruction set (kernelsAvx2 is null where the build has none),
// and the set in use: the best this processor runs, chosen once at start.
const Kernel* kernelsSse2();
const Kernel* kernelsAvx2();
const Kernel* kernels();
// Any thread, while no voice renders (tests and benchmarks): puts one of the two sets in use, or
// the best one again for null; false for a set this build or processor lacks.
bool useKernels(const Kernel* set);
}  // namespace QVoiceLoop
