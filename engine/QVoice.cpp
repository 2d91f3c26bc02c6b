#include "QVoice.h"

QVoice::QVoice(QInstrument& owner) : instrument(owner)
{
}

bool QVoice::start(QZone* zoneToPlay, int key, int velocity, int channel)
{
    if (zoneToPlay == nullptr)
        return false;
    if (stealPending)
    {
        // The fade of the stolen note is still running; stop() starts this one when it ends.
        pendingZone = zoneToPlay;
        pendingKey = key;
        pendingVelocity = velocity;
        pendingChannel = channel;
        return false;
    }
    // Playback of zones is not built yet: nothing starts.
    return false;
}

bool QVoice::renderSample(float& left, float& right)
{
    left = right = 0.0f;
    return active;
}

void QVoice::release()
{
    if (active)
        released = true;
}

void QVoice::fastRelease()
{
    if (active)
    {
        fastReleasing = true;
        released = true;
    }
}

void QVoice::stop()
{
    active = false;
    fastReleasing = false;
    if (stealPending)
    {
        stealPending = false;
        QZone* const next = pendingZone;
        pendingZone = nullptr;
        start(next, pendingKey, pendingVelocity, pendingChannel);
    }
}

void QVoice::steal()
{
    if (stealPending)
    {
        stop();
        return;
    }
    stealPending = true;
    release();
}

void QVoice::cancelPending()
{
    stealPending = false;
    pendingZone = nullptr;
}

bool QVoice::isPendingFor(int key, int channel) const
{
    return stealPending && pendingKey == key && (pendingChannel == channel || pendingChannel == 0);
}

// Until zones play, no voice is ever active: the envelope has nothing to shape and every
// frame reads as silence.
void QVoice::tickEnvelope()
{
}

void QVoice::interpolate(double, float& left, float& right)
{
    left = right = 0.0f;
}

void QVoice::frameAt(int64_t, float& left, float& right, bool)
{
    left = right = 0.0f;
}
