#pragma once

#include "voice/QVoiceStep.h"

#include <cstdint>
#include <limits>

// A stretch of sound frames a voice reads from without going through frameAt: the zone's sample
// memory, a streaming voice's preload, or the stream buffer it plays. Frames are interleaved
// (a mono sound holds one sample a frame), 16-bit or 32-bit float.
//
// A read position p (the zone position, or the stream position of a streaming voice) reads frame
// p - origin, while p < boundary (where the next stream buffer begins). Frames near the ends of
// the source are read through frameAt, which knows what lies beyond them (the clamped end of the
// zone, the previous and the next stream buffer).
struct QFrameSource
{
    const void* frames = nullptr;
    int64_t frameCount = 0;
    bool mono = true;
    bool sixteenBit = true;
    // True when the read position is the stream position rather than the zone position.
    bool streamed = false;
    // The read position of the next sample.
    QPosition read = 0;
    QPosition origin = 0;
    QPosition boundary = std::numeric_limits<QPosition>::max();
    // The frames from the boundary on (the next stream buffer) have landed, so frames near the
    // boundary can be read through frameAt.
    bool beyondReadable = false;
};
