#pragma once

#include "format/QEnums.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

// The three settings records, persisted byte for byte (little-endian) in instrument files and,
// for the first two, in the plug-in state. They are copied whole, so the reserved bytes written
// by other versions survive a load and a save. Member initialisers give the defaults a fresh
// record carries; reserved bytes start as zero.

struct QInstrumentSettings
{
    // Voice-pool settings come in pairs: the value in force, then the requested value that
    // applyVoiceSettings copies over it.
    int32_t streamBufferFrames = 44100;
    int32_t requestedStreamBufferFrames = 44100;
    int32_t sixteenBitStorage = 1;
    int32_t requestedSixteenBitStorage = 1;
    int32_t diskStreaming = 1;
    int32_t requestedDiskStreaming = 1;
    int32_t voiceCount = 32;
    int32_t requestedVoiceCount = 32;
    InterpolationQuality interpolation = InterpolationQuality::High;
    VelocityCurve velocityCurve = VelocityCurve::Normal;
    PlayMode playMode = PlayMode::Poly;
    float glideTime = 0.0f;  // ms; only used when playMode is not Poly
    float gain = 0.0f;       // master gain, dB
    float pan = 0.0f;        // -1 left .. +1 right
    LfoWave lfoWave = LfoWave::Triangle;
    LfoTarget lfoTarget = LfoTarget::Pitch;
    LfoDepthSource lfoDepthSource = LfoDepthSource::ModWheel;
    float lfoRate = 3.0f;         // Hz
    float lfoDepth = 0.0f;        // 0 .. 1
    float reverb = 0.0f;          // send amount 0 .. 1
    int32_t velocityFloor = -48;  // dB at the bottom of the velocity curve
    int32_t velocitySpanTerm = 0;
    int32_t reserved88 = 0;
    FilterType filterType = FilterType::None;
    float filterCutoff = 0.0f;  // 0 .. 1 maps to 20 Hz .. 20 kHz
    int32_t colour = 0;         // ARGB, 0 = none
    int32_t clip = 1;           // nonzero: clamp every output sample to [-1, 1]
    uint8_t reserved[484] = {};
};

struct QGroupSettings
{
    GroupTrigger trigger = GroupTrigger::Always;
    int32_t triggerChannel = 0;
    int32_t triggerNote = 0;
    int32_t triggerController = 1;
    int32_t controllerLow = 0;
    int32_t controllerHigh = 0;
    int32_t triggerProgram = 0;
    GroupMode mode = GroupMode::Stack;
    float attackScale = 1.0f;
    float decayScale = 1.0f;
    float sustainScale = 1.0f;  // adds (scale - 1) x 30 dB to each zone's sustain
    float releaseScale = 1.0f;
    int32_t keyLow = 0;
    int32_t keyHigh = 127;
    int32_t velocityHigh = 127;  // the file stores high before low
    int32_t velocityLow = 0;
    int32_t releaseTrigger = 0;  // nonzero: plays on note-off instead of note-on
    float releaseDecay = 0.0f;   // ms over which a release note's velocity falls to 0
    float volume = 0.0f;         // dB; at or below -30 the group is silent
    int32_t muted = 0;
    int32_t output = 0;  // stereo output 0 .. 15
    float pan = 0.0f;
    int32_t active = 0;      // mirrors membership of the active list, restored on load
    float transpose = 0.0f;  // semitones
    uint8_t reserved[484] = {};
};

struct QZoneSettings
{
    int32_t rootKey = 0;
    int32_t keyLow = 0;
    int32_t keyHigh = 0;
    int32_t velocityHigh = 0;
    int32_t velocityLow = 0;
    LoopMode loopMode = LoopMode::None;
    uint64_t start = 0;  // frames of the zone's sound
    uint64_t end = 0;
    uint64_t loopStart = 0;
    uint64_t loopEnd = 0;
    float volume = 0.0f;  // dB
    float pan = 0.0f;
    float attack = 0.0f;     // ms
    float decay = 0.0f;      // ms
    float sustain = 0.0f;    // dB, 0 = full level
    float release = 100.0f;  // ms
    float tune = 0.0f;       // cents
    int32_t fixedPitch = 0;
    int32_t ignoreVelocity = 0;
    int32_t exclusiveGroup = 0;
    uint8_t reserved[512] = {};
};

// The layouts are the file format: every size and offset is pinned here so that a compiler or
// platform that would pad differently fails the build instead of corrupting files.
static_assert(std::is_trivially_copyable_v<QInstrumentSettings> && std::is_standard_layout_v<QInstrumentSettings>);
static_assert(std::is_trivially_copyable_v<QGroupSettings> && std::is_standard_layout_v<QGroupSettings>);
static_assert(std::is_trivially_copyable_v<QZoneSettings> && std::is_standard_layout_v<QZoneSettings>);
static_assert(sizeof(float) == 4);

static_assert(sizeof(QInstrumentSettings) == 592);
static_assert(offsetof(QInstrumentSettings, streamBufferFrames) == 0);
static_assert(offsetof(QInstrumentSettings, requestedStreamBufferFrames) == 4);
static_assert(offsetof(QInstrumentSettings, sixteenBitStorage) == 8);
static_assert(offsetof(QInstrumentSettings, requestedSixteenBitStorage) == 12);
static_assert(offsetof(QInstrumentSettings, diskStreaming) == 16);
static_assert(offsetof(QInstrumentSettings, requestedDiskStreaming) == 20);
static_assert(offsetof(QInstrumentSettings, voiceCount) == 24);
static_assert(offsetof(QInstrumentSettings, requestedVoiceCount) == 28);
static_assert(offsetof(QInstrumentSettings, interpolation) == 32);
static_assert(offsetof(QInstrumentSettings, velocityCurve) == 36);
static_assert(offsetof(QInstrumentSettings, playMode) == 40);
static_assert(offsetof(QInstrumentSettings, glideTime) == 44);
static_assert(offsetof(QInstrumentSettings, gain) == 48);
static_assert(offsetof(QInstrumentSettings, pan) == 52);
static_assert(offsetof(QInstrumentSettings, lfoWave) == 56);
static_assert(offsetof(QInstrumentSettings, lfoTarget) == 60);
static_assert(offsetof(QInstrumentSettings, lfoDepthSource) == 64);
static_assert(offsetof(QInstrumentSettings, lfoRate) == 68);
static_assert(offsetof(QInstrumentSettings, lfoDepth) == 72);
static_assert(offsetof(QInstrumentSettings, reverb) == 76);
static_assert(offsetof(QInstrumentSettings, velocityFloor) == 80);
static_assert(offsetof(QInstrumentSettings, velocitySpanTerm) == 84);
static_assert(offsetof(QInstrumentSettings, reserved88) == 88);
static_assert(offsetof(QInstrumentSettings, filterType) == 92);
static_assert(offsetof(QInstrumentSettings, filterCutoff) == 96);
static_assert(offsetof(QInstrumentSettings, colour) == 100);
static_assert(offsetof(QInstrumentSettings, clip) == 104);
static_assert(offsetof(QInstrumentSettings, reserved) == 108);

static_assert(sizeof(QGroupSettings) == 580);
static_assert(offsetof(QGroupSettings, trigger) == 0);
static_assert(offsetof(QGroupSettings, triggerChannel) == 4);
static_assert(offsetof(QGroupSettings, triggerNote) == 8);
static_assert(offsetof(QGroupSettings, triggerController) == 12);
static_assert(offsetof(QGroupSettings, controllerLow) == 16);
static_assert(offsetof(QGroupSettings, controllerHigh) == 20);
static_assert(offsetof(QGroupSettings, triggerProgram) == 24);
static_assert(offsetof(QGroupSettings, mode) == 28);
static_assert(offsetof(QGroupSettings, attackScale) == 32);
static_assert(offsetof(QGroupSettings, decayScale) == 36);
static_assert(offsetof(QGroupSettings, sustainScale) == 40);
static_assert(offsetof(QGroupSettings, releaseScale) == 44);
static_assert(offsetof(QGroupSettings, keyLow) == 48);
static_assert(offsetof(QGroupSettings, keyHigh) == 52);
static_assert(offsetof(QGroupSettings, velocityHigh) == 56);
static_assert(offsetof(QGroupSettings, velocityLow) == 60);
static_assert(offsetof(QGroupSettings, releaseTrigger) == 64);
static_assert(offsetof(QGroupSettings, releaseDecay) == 68);
static_assert(offsetof(QGroupSettings, volume) == 72);
static_assert(offsetof(QGroupSettings, muted) == 76);
static_assert(offsetof(QGroupSettings, output) == 80);
static_assert(offsetof(QGroupSettings, pan) == 84);
static_assert(offsetof(QGroupSettings, active) == 88);
static_assert(offsetof(QGroupSettings, transpose) == 92);
static_assert(offsetof(QGroupSettings, reserved) == 96);

static_assert(sizeof(QZoneSettings) == 608);
static_assert(offsetof(QZoneSettings, rootKey) == 0);
static_assert(offsetof(QZoneSettings, keyLow) == 4);
static_assert(offsetof(QZoneSettings, keyHigh) == 8);
static_assert(offsetof(QZoneSettings, velocityHigh) == 12);
static_assert(offsetof(QZoneSettings, velocityLow) == 16);
static_assert(offsetof(QZoneSettings, loopMode) == 20);
static_assert(offsetof(QZoneSettings, start) == 24);
static_assert(offsetof(QZoneSettings, end) == 32);
static_assert(offsetof(QZoneSettings, loopStart) == 40);
static_assert(offsetof(QZoneSettings, loopEnd) == 48);
static_assert(offsetof(QZoneSettings, volume) == 56);
static_assert(offsetof(QZoneSettings, pan) == 60);
static_assert(offsetof(QZoneSettings, attack) == 64);
static_assert(offsetof(QZoneSettings, decay) == 68);
static_assert(offsetof(QZoneSettings, sustain) == 72);
static_assert(offsetof(QZoneSettings, release) == 76);
static_assert(offsetof(QZoneSettings, tune) == 80);
static_assert(offsetof(QZoneSettings, fixedPitch) == 84);
static_assert(offsetof(QZoneSettings, ignoreVelocity) == 88);
static_assert(offsetof(QZoneSettings, exclusiveGroup) == 92);
static_assert(offsetof(QZoneSettings, reserved) == 96);
