#pragma once

// How loud a SoundFont player (FluidSynth, with its default settings) plays a zone of a bank, and
// how an instrument here reproduces it: the level before the envelope, in dB of the sample at full
// scale, and the velocity settings that follow the bank's velocity-to-volume curve. Plain C++.

#include "Sf2File.h"
#include "format/QEnums.h"
#include "format/QSettings.h"
#include "sound/QMemorySoundFile.h"

#include <array>
#include <string>
#include <vector>

namespace Sf2Level
{
// FluidSynth's default master gain, 0.2: the headroom a bank's authors count on.
inline constexpr double playerGainDb = -13.979400086720375;

// A zone's level in dB for a note-on (velocity 1 to 127, key 0 to 127), as the player computes it
// with every controller at its default (volume 100, expression 127): the master gain, the
// attenuation (the initialAttenuation generator at 0.4 of its value, as the player and the hardware
// it follows apply it, plus every modulator of it), and the gain its low-pass filter gives for its
// resonance. Pan is left out (see panOf). `exact` is cleared when a modulator of the attenuation or
// the resonance depends on a source whose value is not known before a note plays (a link, an
// undefined source); such a modulator is then left out.
double levelDb(const Sf2File::ResolvedZone& zone, int velocity, int key, bool& exact);

// What the zone's modulators add to a generator at note-on (the default velocity-to-cutoff one
// left out, as the player leaves it out).
double modulatedAt(const Sf2File::ResolvedZone& zone, uint16_t destination, int velocity, int key, bool& exact);

// The filter's resonance in centibels (0 to 960) at note-on: initialFilterQ and its modulators.
double resonanceCentibels(const Sf2File::ResolvedZone& zone, int velocity, int key, bool& exact);

// The cutoff, in absolute cents, that the player's low-pass filter starts a note with: the
// initialFilterFc generator and its modulators. (The player leaves out the format's default
// velocity-to-cutoff modulator: its notes are as bright at every velocity.)
double filterCutoffCents(const Sf2File::ResolvedZone& zone, int velocity, int key, bool& exact);

// How far, in cents, the modulation envelope at its peak moves that cutoff: the modEnvToFilterFc
// generator and its modulators (banks make a note brighter the harder it is played so).
double filterEnvelopeCents(const Sf2File::ResolvedZone& zone, int velocity, int key, bool& exact);

// What the player's low-pass filter takes from a zone's level, in dB (0 or less; its gain for the
// resonance is in levelDb): the zone's sound as played at `key`, over its first `seconds`, with and
// without the filter, whose cutoff starts as `filter` says and moves with the modulation envelope.
// There is no such filter here, so a zone that the bank darkens is made as much quieter instead.
struct FilterStart
{
    double cutoffCents = 13500.0, envelopeCents = 0.0, resonanceCentibels = 0.0;
};
inline constexpr double filterWindowSeconds = 0.2;
double filterLossDb(const Sf2File::ResolvedZone& zone, const FilterStart& filter, const QSoundData& sound,
                    const QZoneSettings& settings, int key, double seconds = filterWindowSeconds);

// The same for the sound as played already (playedAt): a zone measured at several velocities
// reads its sound once.
std::vector<double> playedAt(const QSoundData& sound, const QZoneSettings& settings, int key,
                             double seconds = filterWindowSeconds);
double filterLossDb(const Sf2File::ResolvedZone& zone, const FilterStart& filter, const std::vector<double>& played,
                    int key);

// The player pans each voice with constant power: sin and cos of the pan position. Here a zone's
// pan keeps one side at full level and lowers the other. panOf answers the zone pan and the volume
// (dB) that give the same left and right gains as voices at these pan positions (the format's
// units, -500 to 500): one voice for a mono sample, two for the halves of a stereo pair played as
// one stereo sound (their powers add, as uncorrelated halves do).
struct Pan
{
    float pan = 0.0f;
    double gainDb = 0.0;
};
Pan panOf(const std::vector<double>& panUnits);

// A zone's pan position with its modulators (at the controllers' defaults), in the format's units.
double panUnitsOf(const Sf2File::ResolvedZone& zone);

// The instrument's velocity settings for a set of zones' level curves (levelDb at velocities 0
// to 127, index 0 unused, whatever velocities the zone plays, which its range gives): one curve and floor for all, each
// zone's volume taking its own offset. Velocity gain here is curve(v) × |span + floor| + floor
// dB, so with span 0 and floor -a the curve spans a dB and full velocity is 0 dB.
struct ZoneCurve
{
    std::array<double, 128> levelDb{};
    int velocityLow = 0, velocityHigh = 127;
};
struct VelocityFit
{
    VelocityCurve curve = VelocityCurve::Normal;
    int floor = -48;
    int spanTerm = 0;
    std::vector<double> volumeDb;  // per zone curve: the zone volume that goes with the settings
    double worstDb = 0.0;          // the largest difference from a bank curve, over the fitted velocities
    int fittedFrom = 1;            // the lowest velocity fitted (the bank's curve within fitRangeDb of its top)
};
// Velocities whose level lies more than this below the zone's level at full velocity (even when
// the zone plays only softer ones) are left out of the fit:
// the format's curves are linear in fixed tables, the bank's logarithmic (-40 log10(128/v) dB),
// and following it down to its nearly silent bottom would cost accuracy where notes are heard.
// With 30 dB the default curve is followed within 0.5 dB from velocity 23 up, within 1 dB from
// 20 and within 2 dB from 16.
inline constexpr double fitRangeDb = 30.0;
VelocityFit fitVelocity(const std::vector<ZoneCurve>& curves);

// The engine's velocity gain in dB for those settings.
double velocityGainDb(VelocityCurve curve, int floor, int spanTerm, int velocity);
}  // namespace Sf2Level
