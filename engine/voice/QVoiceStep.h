#pragma once

#include "voice/QSmoothing.h"
#include "voice/QVoiceConstants.h"

#include <cmath>
#include <cstdint>

// Any thread. What a voice does between two samples besides its envelope, written once for the
// sample-by-sample voice and the voice loop: the gains move toward the zone's, the glide toward
// its target, and the position on by the increment, wrapping into a forward loop.

// A read position in a sound, in 1/2^24 frames: the whole frame in the upper bits, the fraction
// in the lower 24. Positions move by whole steps, so a sum of steps is the same however the
// samples are grouped: the voice loop computes four positions at once and lands exactly where
// four single steps land, and a streaming voice's position keeps the fraction of the zone
// position it follows. A float holds the 24-bit fraction exactly.
using QPosition = int64_t;
inline constexpr int positionFractionBits = 24;
inline constexpr QPosition positionOne = QPosition{1} << positionFractionBits;
inline constexpr QPosition positionFractionMask = positionOne - 1;
// Frames beyond this are held there (2^38 frames, some 70 days at 44.1 kHz), so that a damaged
// record's end or a stream played for ever cannot overflow the sum of a position and a step.
inline constexpr int64_t largestPositionFrames = int64_t{1} << 38;
// Frames a voice moves per output sample, at most: more only comes from a damaged record.
inline constexpr double largestStep = 1.0e6;

// The position at a whole frame.
constexpr QPosition positionAtFrame(uint64_t frame)
{
    const auto largest = static_cast<uint64_t>(largestPositionFrames);
    return static_cast<QPosition>(frame < largest ? frame : largest) << positionFractionBits;
}

[[gnu::always_inline]] inline int64_t wholeFrameOf(QPosition position)
{
    return position >> positionFractionBits;
}

// The fraction of a frame, exactly.
[[gnu::always_inline]] inline float fractionOf(QPosition position)
{
    return static_cast<float>(static_cast<int32_t>(position & positionFractionMask)) * (1.0f / 16777216.0f);
}

// The position as frames, exactly.
inline double framesOf(QPosition position)
{
    return static_cast<double>(position) / static_cast<double>(positionOne);
}

// The step of an increment (frames per output sample), rounded to the nearest 1/2^24 frame; an
// increment that is not a number or not above 0 stands still, one beyond largestStep moves by it.
[[gnu::always_inline]] inline QPosition stepOf(double increment)
{
    if (!(increment > 0.0))
        return 0;
    const double frames = increment < largestStep ? increment : largestStep;
    return static_cast<QPosition>(frames * static_cast<double>(positionOne) + 0.5);
}

// Where a zone's sound plays: its forward loop (when it has one) and its end.
struct QPlayRange
{
    bool forwardLoop = false;
    QPosition loopStart = 0;
    QPosition loopLength = 0;
    QPosition loopEnd = 0;
    QPosition end = 0;
};

[[gnu::always_inline]] inline void stepGains(double& left, double& right, double targetLeft, double targetRight)
{
    left = moveToward(left, targetLeft, QVoiceConstants::gainStep);
    right = moveToward(right, targetRight, QVoiceConstants::gainStep);
}

// The glide's ratio one sample on: it moves by its step and lands on its target.
[[gnu::always_inline]] inline float stepGlide(float ratio, float step, float target)
{
    return std::fabs(step) > std::fabs(target - ratio) ? target : ratio + step;
}

// The position one step on. An empty or inverted loop has nothing to repeat; a step longer than
// the loop must still land inside it. The sound has ended when the answer is at or past
// range.end.
[[gnu::always_inline]] inline QPosition nextPosition(const QPlayRange& range, QPosition position, QPosition step)
{
    QPosition next = position + step;
    if (range.forwardLoop && range.loopLength > 0 && next >= range.loopEnd)
        next = range.loopStart + (next - range.loopEnd) % range.loopLength;
    return next;
}
