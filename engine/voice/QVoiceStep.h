#pragma once

#include "voice/QSmoothing.h"
#include "voice/QVoiceConstants.h"

#include <cmath>

// Any thread. What a voice does between two samples besides its envelope, written once for the
// sample-by-sample voice and the voice loop: the gains move toward the zone's, the glide toward
// its target, and the position on by the increment, wrapping into a forward loop.

// Where a zone's sound plays: its forward loop (when it has one) and its end.
struct QPlayRange
{
    bool forwardLoop = false;
    double loopStart = 0.0;
    double loopLength = 0.0;
    double loopEnd = 0.0;
    double end = 0.0;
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

// The position one increment on. An empty or inverted loop has nothing to repeat; an increment
// longer than the loop must still land inside it. The sound has ended when the answer is at or
// past range.end.
[[gnu::always_inline]] inline double nextPosition(const QPlayRange& range, double position, double increment)
{
    double next = position + increment;
    if (range.forwardLoop)
    {
        const double overshoot = next - range.loopEnd;
        if (range.loopLength > 0.0 && overshoot >= 0.0)
            next = range.loopStart + std::fmod(overshoot, range.loopLength);
    }
    return next;
}
