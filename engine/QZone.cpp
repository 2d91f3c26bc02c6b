/*
 * Turns a zone's settings into envelope coefficients and gains, and reads single frames from its
 * sample memory. updateDerived stores its results in the zone, so it must run again after a change
 * to the zone's settings, its group's or the sample rate. readFrame takes its bounds from
 * framesHeld; both go by the sixteenBit and mono flags, which must match the stored data.
 */
#include "QZone.h"

#include "QGroup.h"
#include "QTables.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace
{
// One-pole coefficient reaching about 63% of the way after timeMs.
float coefficientFor(float timeMs, float sampleRate)
{
    // The divisor is the time in samples: 10 ms at 44100 Hz is 441, giving about 0.00226 per step.
    // Callers pass only times above zero.
    return static_cast<float>(1.0 - std::exp(-1.0 / (timeMs * sampleRate / 1000.0)));
}
} // namespace

QZone::QZone(QInstrument* owner, std::unique_ptr<QSoundFile> zoneSound)
    : instrument(owner), sound(std::move(zoneSound))
{
}

void QZone::updateDerived(float sampleRate)
{
    // A zone outside a group behaves as if every group scale were neutral.
    const QGroupSettings neutral;
    const QGroupSettings& groupSettings = group != nullptr ? group->settings : neutral;

    const float attackMs = groupSettings.attackScale * settings.attack;
    float decayMs = groupSettings.decayScale * settings.decay;
    float releaseMs = groupSettings.releaseScale * settings.release;
    // A scale of 1 is neutral and each 0.1 shifts the level by 3 dB: -6 dB at scale 0.5 becomes
    // -21 dB. The cap keeps sustain at or below full level.
    const float sustainDb = std::min(0.0f, settings.sustain + (groupSettings.sustainScale - 1.0f) * 30.0f);

    // A sustain below full level with no decay would jump; a zero release would click.
    if (sustainDb < 0.0f && decayMs == 0.0f)
        decayMs = 1.0f;
    if (releaseMs <= 0.0f && settings.loopMode != LoopMode::OneShot)
        releaseMs = 1.0f;

    attackCoefficient = attackMs > 0.0f ? coefficientFor(attackMs, sampleRate) : 1.0f;
    decayCoefficient = decayMs > 0.0f ? coefficientFor(decayMs, sampleRate) : 0.0f;
    releaseCoefficient = releaseMs > 0.0f ? coefficientFor(releaseMs, sampleRate) : 0.0f;
    sustainGain = std::pow(10.0f, sustainDb / 20.0f);

    const float groupVolume = group != nullptr ? groupSettings.volume : 0.0f;
    // A group volume of -30 or lower mutes completely; the zone's own volume has no such floor.
    zoneGain = group != nullptr && groupVolume <= -30.0f ? 0.0f : std::pow(10.0f, (groupVolume + settings.volume) / 20.0f);

    const float groupPan = group != nullptr ? groupSettings.pan : 0.0f;
    panLawGains(std::clamp(settings.pan + groupPan, -1.0f, 1.0f), panLeftGain, panRightGain);
}

int64_t QZone::framesHeld() const
{
    const int64_t channels = mono ? 1 : 2;
    const size_t samples = sixteenBit ? samples16.size() : samplesFloat.size();
    return static_cast<int64_t>(samples) / channels;
}

void QZone::readFrame(int64_t index, float& left, float& right) const
{
    const int64_t frames = framesHeld();
    if (frames <= 0)
    {
        left = right = 0.0f;
        return;
    }
    // Indexes past the end repeat the last frame.
    const int64_t frame = std::clamp<int64_t>(index, 0, frames - 1);
    const int64_t channels = mono ? 1 : 2;
    const size_t first = static_cast<size_t>(frame * channels);
    if (sixteenBit)
    {
        left = samples16[first] / 32768.0f;
        right = mono ? left : samples16[first + 1] / 32768.0f;
    }
    else
    {
        left = samplesFloat[first];
        right = mono ? left : samplesFloat[first + 1];
    }
}
