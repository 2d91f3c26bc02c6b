#pragma once

#include "format/QEnums.h"

#include <array>

// Lookup tables shared by every instrument of the process. They are filled once, on first use,
// and never written again, so any thread may read them without a lock.
struct QTables
{
    static constexpr int pitchCentre = 2400;  // entry for 0 cents
    static constexpr int gainTop = 6000;      // entry for 0 dB

    // Entry i = 2^((i - 2400) / 1200): -24 to +24 semitones in cent steps.
    std::array<float, 4801> pitch{};
    // Entry j = 10^((j - 6000) / 2000): -60 dB to 0 dB in 0.01 dB steps.
    std::array<float, 6001> gain{};
    // Rows in VelocityCurve order, indexed by velocity 0..127.
    std::array<std::array<float, 128>, 3> velocityCurves{};

    // Any thread.
    static const QTables& get();
};

// Any thread. Frequency ratio for a pitch offset in semitones: from the table (truncated toward
// zero to whole cents) within +-24 semitones, computed outside that range.
float ratioForSemitones(float semitones);

// Any thread. Linear gain for a level in dB: from the table (truncated toward zero to 0.01 dB)
// between -60 and 0 dB, computed outside that range.
float gainForDb(float db);

// Any thread. Curve value for a velocity; the velocity is clamped to 0..127 and an unknown curve
// (a damaged file) reads as Normal.
float velocityCurveValue(VelocityCurve curve, int velocity);

// Any thread. The pan law shared by zones and the master pan: the side the sound moves towards
// stays at 1, the other falls linearly.
void panLawGains(float pan, float& left, float& right);
