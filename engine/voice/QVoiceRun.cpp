// The voice loop: one voice renders a run of samples at a time, whatever kind it is. Plain voices
// read the zone's memory, streaming voices the preload or the stream buffer they play (both a
// QFrameSource); gliding voices and voices whose pitch the bend or the LFO moves recompute their
// increment every sample from the voice context, as renderSample does. The samples themselves are
// rendered by the kernels of QVoiceLoop.cpp; here the voice finds its source, picks the kernel
// and keeps what the kernel moved.
#include "voice/QVoice.h"

#include "voice/QVoiceLoop.h"
#include "voice/QVoiceZone.h"

#include <atomic>
#include <cmath>
#include <limits>

bool QVoice::frameSource(QFrameSource& source)
{
    if (playedZone == nullptr || playedZone->mono != mono)
        return false;  // a zone whose layout changed under the voice plays by readFrame's rules
    const QVoiceZone& zone = *playedZone;
    source.frameCount = zone.framesHeld();
    source.mono = zone.mono;
    source.sixteenBit = zone.sixteenBit;
    source.frames = zone.sixteenBit ? static_cast<const void*>(zone.samples16().data())
                                    : static_cast<const void*>(zone.samplesFloat().data());
    source.streamed = false;
    source.read = position;
    source.origin = 0;
    source.boundary = std::numeric_limits<QPosition>::max();
    return source.frameCount > 0;
}

int QVoice::renderRun(const QVoiceOutputs& out, int from, int to)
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
        const int stopped = renderFromSource(source, out, index, to, atBoundary);
        if (!atBoundary || stopped == index)
            return stopped;
        index = stopped;
    }
    return index;
}

int QVoice::renderFromSource(const QFrameSource& source, const QVoiceOutputs& out, int from, int to, bool& atBoundary)
{
    const QVoiceZone& zone = *playedZone;
    followEnvelope();

    QVoiceLoop::Fixed z;
    z.envelope = &envelopeCurves;
    z.targetLeft = zone.zoneGain * zone.panLeftGain * velocityGain;
    z.targetRight = zone.zoneGain * zone.panRightGain * velocityGain;
    z.range = playRange();
    z.frameCount = source.frameCount;
    z.origin = source.origin;
    z.boundary = source.boundary;
    z.beyondReadable = source.beyondReadable;
    z.scale = source.sixteenBit ? 1.0f / 32768.0f : 1.0f;
    z.gliding = glideTime > 0.0f;
    z.glideStep = glideStep;
    z.glideTarget = glideTargetRatio;
    z.baseIncrement = baseIncrement;
    z.context = &context;

    QVoiceLoop::State v;
    v.position = position;
    v.read = source.read;
    v.increment = increment;
    v.step = step;
    v.leftGain = currentLeftGain;
    v.rightGain = currentRightGain;
    v.envelope = envelopeMotion;
    v.glide = glideRatio;
    // A voice that stands still (a damaged record's pitch) goes sample by sample.
    if (v.step <= 0)
        return from;

    QVoiceLoop::Kind kind;
    kind.sixteenBit = source.sixteenBit;
    kind.mono = mono;
    kind.quality = interpolation;
    kind.steady = v.envelope.rests() && v.leftGain == z.targetLeft && v.rightGain == z.targetRight;
    kind.bending = z.gliding || !context.pitchSteady;
    kind.streamed = source.streamed;
    const int stopped = QVoiceLoop::kernels()[QVoiceLoop::kernelIndex(kind)](*this, source.frames, z, v, out, from, to);
    atBoundary = v.atBoundary;
    if (stopped == from)
        return from;  // nothing rendered: the voice stays exactly as it was
    position = v.position;
    increment = v.increment;
    step = v.step;
    currentLeftGain = v.leftGain;
    currentRightGain = v.rightGain;
    envelopeMotion = v.envelope;
    glideRatio = v.glide;
    if (source.streamed)
        streamRendered(v.lastRead);
    return stopped;
}

#if !defined(TESSALINE_HAS_VOICE_LOOP_AVX2)
const QVoiceLoop::Kernel* QVoiceLoop::kernelsAvx2()
{
    return nullptr;
}
#endif

namespace
{
const QVoiceLoop::Kernel* bestKernels()
{
#if defined(TESSALINE_HAS_VOICE_LOOP_AVX2)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("x86-64-v3"))
        return QVoiceLoop::kernelsAvx2();
#endif
    return QVoiceLoop::kernelsSse2();
}

std::atomic<const QVoiceLoop::Kernel*> kernelsInUse{bestKernels()};
}  // namespace

const QVoiceLoop::Kernel* QVoiceLoop::kernels()
{
    return kernelsInUse.load(std::memory_order_relaxed);
}

bool QVoiceLoop::useKernels(const Kernel* set)
{
    if (set == nullptr)
        set = bestKernels();
    if (set != kernelsSse2() && (set != kernelsAvx2() || kernelsAvx2() == nullptr))
        return false;
    kernelsInUse.store(set, std::memory_order_relaxed);
    return true;
}
