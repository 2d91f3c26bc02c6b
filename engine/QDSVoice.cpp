#include "QDSVoice.h"

#include <algorithm>
#include <new>

QDSVoice::QDSVoice(QInstrument& owner, int32_t bufferFrames, bool sixteenBitStorage)
    : QVoice(owner), framesPerBuffer(std::max(bufferFrames, 0)), buffersSixteenBit(sixteenBitStorage)
{
    const size_t samples = static_cast<size_t>(framesPerBuffer) * 2;
    try
    {
        for (int buffer = 0; buffer < 2; ++buffer)
        {
            if (buffersSixteenBit)
                buffers16[buffer].assign(samples, 0);
            else
                buffersFloat[buffer].assign(samples, 0.0f);
        }
    }
    catch (const std::bad_alloc&)
    {
        // A damaged file can ask for absurd buffers: the voice then streams nothing (silence)
        // rather than taking the host down.
        for (int buffer = 0; buffer < 2; ++buffer)
        {
            buffers16[buffer] = {};
            buffersFloat[buffer] = {};
        }
        framesPerBuffer = 0;
    }
}

// Until the streaming thread serves these buffers, a streaming voice plays like a plain one:
// from the zone's memory, which holds the zone's first frames (the whole sound when the zone
// was loaded whole), clamped at its last frame.
bool QDSVoice::start(QZone* zoneToPlay, int key, int velocity, int channel)
{
    return QVoice::start(zoneToPlay, key, velocity, channel);
}

void QDSVoice::interpolate(double atPosition, float& left, float& right)
{
    QVoice::interpolate(atPosition, left, right);
}

void QDSVoice::frameAt(int64_t index, float& left, float& right, bool fromNextBuffer)
{
    QVoice::frameAt(index, left, right, fromNextBuffer);
}
