#pragma once

#include "QSettings.h"
#include "QSoundFile.h"

#include <cstdint>
#include <memory>
#include <vector>

class QGroup;
class QInstrument;

// One key and velocity range mapped to one sound. Owned by its group; owns its sound and its
// sample memory. Fields are public because the loader, the voices and the panel all work on
// them directly; the audio thread only reads them.
class QZone
{
public:
    QZone(QInstrument* owner, std::unique_ptr<QSoundFile> zoneSound);

    // Message or loader thread. Recomputes the derived values from the settings, the group's
    // scales and the sample rate.
    void updateDerived(float sampleRate);

    // Audio thread. One frame of the sample memory; the index is clamped to the frames held,
    // and a mono sound gives the same value on both sides.
    void readFrame(int64_t index, float& left, float& right) const;

    // Any thread. Frames held in the sample memory: the preload when streaming, else the whole
    // sound.
    int64_t framesHeld() const;

    QZoneSettings settings;

    // Derived values, read by the voices every sample.
    float attackCoefficient = 1.0f;
    float decayCoefficient = 0.0f;
    float releaseCoefficient = 0.0f;
    float sustainGain = 1.0f;
    float panLeftGain = 1.0f;
    float panRightGain = 1.0f;
    float zoneGain = 1.0f;

    QInstrument* instrument = nullptr;
    QGroup* group = nullptr;  // set when the zone is added to a group
    bool loaded = false;      // true once the sound opened
    std::unique_ptr<QSoundFile> sound;

    // Copied from the instrument when the zone is created.
    bool mono = false;
    bool streaming = false;
    bool sixteenBit = true;
    int32_t preloadFrames = 0;

    // Interleaved frames, in whichever of the two the sixteenBit flag selects.
    std::vector<int16_t> samples16;
    std::vector<float> samplesFloat;
};
