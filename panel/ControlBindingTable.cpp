/*
 * Translates between the position of a panel control and the engine value behind it. Two constant
 * tables hold one row per binding id, and each row pairs a writer with a reader going the other
 * way. Knob rows work on a position from 0 to 1, combo rows on a 0-based item index. A caller
 * looks up a row through KnobBinding::find or ComboBinding::find and then runs its functions on an
 * instrument or a group. The rows hold no current values; those live in the settings.
 */
#include "ControlBindingTable.h"

#include "instrument/QInstrument.h"

#include <cmath>

namespace
{
using Then = KnobBinding::Then;

// 0 dB sits at five sixths of a level knob's travel: the knob spans -30 to +6 dB.
constexpr double zeroDecibels = 1.0 - 6.0 / 36.0;

// Linear in dB over 36 dB of travel: position 0 gives -30, 0.5 gives -12 and 1 gives +6. Nothing
// is clamped here, so a position outside 0 to 1 runs past those ends.
float decibelsOf(double v)
{
    return static_cast<float>((v - 1.0) * 36.0 + 6.0);
}
// The inverse of decibelsOf: -12 dB gives -18 / 36 + 1 = 0.5. A level below -30 dB gives a
// negative position, such as -0.5 for -48 dB. Both functions and zeroDecibels share the 36 and the
// 6, which must change together.
double positionOfDecibels(float dB)
{
    return (dB - 6.0) / 36.0 + 1.0;
}
// Spreads 0 to 1 over -1 to 1 with the centre at 0: 0.25 gives -0.5. The pitch bend row uses it
// too, so a change here also alters bending.
float panOf(double v)
{
    return static_cast<float>((v - 0.5) * 2.0);
}
// The inverse of panOf: -0.5 gives 0.25.
double positionOfPan(float pan)
{
    return (pan + 1.0) * 0.5;
}

// Ids below 100 fill in the instrument pair of functions, ids from 100 the group pair. The
// designated initialisers must follow the order in which KnobBinding declares its members. The two
// velocity rows cast to a whole number, which cuts towards zero: for id 7 a position of 0.99 gives
// -0.6, stored as 0 and read back as 1.0. Transpose is not rounded: 0.75 gives 6.0 and 0.76 gives
// 6.24. The 0.001 in the LFO rate makes position 0 give 0.02 Hz.
const KnobBinding knobRows[] = {
    {.id = 1,  // glide time, ms
     .writeInstrument = [](QInstrument& e, double v)
     { e.settings().glideTime = static_cast<float>(std::abs(v * 1000.0)); },
     .readInstrument = [](const QInstrument& e) { return e.settings().glideTime / 1000.0; },
     .doubleClickValue = 0.5},
    {.id = 2,  // gain, dB
     .writeInstrument = [](QInstrument& e, double v) { e.settings().gain = decibelsOf(v); },
     .readInstrument = [](const QInstrument& e) { return positionOfDecibels(e.settings().gain); },
     .then = Then::update,
     .doubleClickValue = zeroDecibels},
    {.id = 3,  // pan
     .writeInstrument = [](QInstrument& e, double v) { e.settings().pan = panOf(v); },
     .readInstrument = [](const QInstrument& e) { return positionOfPan(e.settings().pan); },
     .then = Then::update,
     .doubleClickValue = 0.5},
    {.id = 4,  // LFO rate, Hz; never quite 0
     .writeInstrument = [](QInstrument& e, double v)
     { e.settings().lfoRate = static_cast<float>(std::abs(v + 0.001) * 20.0); },
     .readInstrument = [](const QInstrument& e) { return e.settings().lfoRate / 20.0; },
     .then = Then::update,
     .doubleClickValue = 0.0},
    {.id = 5,  // LFO depth
     .writeInstrument = [](QInstrument& e, double v) { e.settings().lfoDepth = static_cast<float>(std::abs(v)); },
     .readInstrument = [](const QInstrument& e) { return static_cast<double>(e.settings().lfoDepth); },
     .doubleClickValue = 0.0},
    {.id = 6,  // reverb send
     .writeInstrument = [](QInstrument& e, double v) { e.settings().reverb = static_cast<float>(std::abs(v)); },
     .readInstrument = [](const QInstrument& e) { return static_cast<double>(e.settings().reverb); },
     .doubleClickValue = 0.0},
    {.id = 7,  // velocity floor, whole dB from -60 to 0
     .writeInstrument = [](QInstrument& e, double v)
     { e.settings().velocityFloor = static_cast<int32_t>((v - 1.0) * 60.0); },
     .readInstrument = [](const QInstrument& e) { return e.settings().velocityFloor / 60.0 + 1.0; },
     .then = Then::update,
     .doubleClickValue = 0.0},
    {.id = 8,  // velocity span term, whole steps from -30 to 0
     .writeInstrument = [](QInstrument& e, double v)
     { e.settings().velocitySpanTerm = static_cast<int32_t>((v - 1.0) * 30.0); },
     .readInstrument = [](const QInstrument& e) { return e.settings().velocitySpanTerm / 30.0 + 1.0; },
     .then = Then::update,
     .doubleClickValue = 1.0},
    {.id = 9,  // pitch bend, centred
     .writeInstrument = [](QInstrument& e, double v) { e.setPitchBend(panOf(v)); },
     .readInstrument = [](const QInstrument& e) { return e.pitchBendAmount() * 0.5 + 0.5; },
     .doubleClickValue = 0.5},
    {.id = 10,  // filter cutoff
     .writeInstrument = [](QInstrument& e, double v) { e.settings().filterCutoff = static_cast<float>(v); },
     .readInstrument = [](const QInstrument& e) { return static_cast<double>(e.settings().filterCutoff); },
     .then = Then::update,
     .doubleClickValue = 1.0},
    {.id = 100,  // group volume, dB
     .writeGroup = [](QGroupSettings& g, double v) { g.volume = decibelsOf(v); },
     .readGroup = [](const QGroupSettings& g) { return positionOfDecibels(g.volume); },
     .then = Then::updateGroup,
     .doubleClickValue = zeroDecibels},
    {.id = 101,  // attack scale, 0 to 2
     .writeGroup = [](QGroupSettings& g, double v) { g.attackScale = static_cast<float>(2.0 * v); },
     .readGroup = [](const QGroupSettings& g) { return g.attackScale * 0.5; },
     .then = Then::updateGroup,
     .doubleClickValue = 0.5},
    {.id = 102,  // decay scale
     .writeGroup = [](QGroupSettings& g, double v) { g.decayScale = static_cast<float>(2.0 * v); },
     .readGroup = [](const QGroupSettings& g) { return g.decayScale * 0.5; },
     .then = Then::updateGroup,
     .doubleClickValue = 0.5},
    {.id = 103,  // sustain scale
     .writeGroup = [](QGroupSettings& g, double v) { g.sustainScale = static_cast<float>(2.0 * v); },
     .readGroup = [](const QGroupSettings& g) { return g.sustainScale * 0.5; },
     .then = Then::updateGroup,
     .doubleClickValue = 0.5},
    {.id = 104,  // release scale
     .writeGroup = [](QGroupSettings& g, double v) { g.releaseScale = static_cast<float>(2.0 * v); },
     .readGroup = [](const QGroupSettings& g) { return g.releaseScale * 0.5; },
     .then = Then::updateGroup,
     .doubleClickValue = 0.5},
    {.id = 105,  // release decay, ms
     .writeGroup = [](QGroupSettings& g, double v) { g.releaseDecay = static_cast<float>(v * 1000.0); },
     .readGroup = [](const QGroupSettings& g) { return g.releaseDecay / 1000.0; },
     .then = Then::updateGroup,
     .doubleClickValue = 0.0},
    {.id = 106,  // group pan
     .writeGroup = [](QGroupSettings& g, double v) { g.pan = panOf(v); },
     .readGroup = [](const QGroupSettings& g) { return positionOfPan(g.pan); },
     .then = Then::updateGroup,
     .doubleClickValue = 0.5},
    {.id = 107,  // transpose, an octave either way
     .writeGroup = [](QGroupSettings& g, double v) { g.transpose = static_cast<float>((v - 0.5) * 24.0); },
     .readGroup = [](const QGroupSettings& g) { return (g.transpose + 12.0) / 24.0; },
     .doubleClickValue = 0.5},
};

// Goes by the enumerator's number alone, so the result names the right item only while the
// enumerators keep the order of the texts in ComboItems::forBinding.
template <typename Enum>
int indexOf(Enum value)
{
    return static_cast<int>(value);
}

// Most indices are cast straight to an enumeration, so the caller must pass one that the list for
// the id has. For id 3, index 1 is "Mono" and is stored as the PlayMode of value 1. The output is
// capped at the top instead: 20 is stored as 15, the last index of the sixteen.
const ComboBinding comboRows[] = {
    {.id = 1,
     .writeInstrument = [](QInstrument& e, int i)
     { e.settings().interpolation = static_cast<InterpolationQuality>(i); },
     .readInstrument = [](const QInstrument& e) { return indexOf(e.settings().interpolation); }},
    {.id = 2,
     .writeInstrument = [](QInstrument& e, int i) { e.settings().velocityCurve = static_cast<VelocityCurve>(i); },
     .readInstrument = [](const QInstrument& e) { return indexOf(e.settings().velocityCurve); }},
    {.id = 3,
     .writeInstrument = [](QInstrument& e, int i) { e.settings().playMode = static_cast<PlayMode>(i); },
     .readInstrument = [](const QInstrument& e) { return indexOf(e.settings().playMode); }},
    {.id = 4,
     .writeInstrument = [](QInstrument& e, int i) { e.settings().lfoWave = static_cast<LfoWave>(i); },
     .readInstrument = [](const QInstrument& e) { return indexOf(e.settings().lfoWave); },
     .thenUpdate = true},
    {.id = 5,
     .writeInstrument = [](QInstrument& e, int i) { e.settings().lfoTarget = static_cast<LfoTarget>(i); },
     .readInstrument = [](const QInstrument& e) { return indexOf(e.settings().lfoTarget); }},
    {.id = 6,
     .writeInstrument = [](QInstrument& e, int i) { e.settings().lfoDepthSource = static_cast<LfoDepthSource>(i); },
     .readInstrument = [](const QInstrument& e) { return indexOf(e.settings().lfoDepthSource); }},
    {.id = 7,
     .writeInstrument = [](QInstrument& e, int i) { e.settings().filterType = static_cast<FilterType>(i); },
     .readInstrument = [](const QInstrument& e) { return indexOf(e.settings().filterType); },
     .thenUpdate = true},
    {.id = 100,
     .writeGroup = [](QGroupSettings& g, int i) { g.trigger = static_cast<GroupTrigger>(i); },
     .readGroup = [](const QGroupSettings& g) { return indexOf(g.trigger); }},
    {.id = 101,
     .writeGroup = [](QGroupSettings& g, int i) { g.mode = static_cast<GroupMode>(i); },
     .readGroup = [](const QGroupSettings& g) { return indexOf(g.mode); }},
    {.id = 102,  // stereo output; there are sixteen
     .writeGroup = [](QGroupSettings& g, int i) { g.output = std::min(i, 15); },
     .readGroup = [](const QGroupSettings& g) { return static_cast<int>(g.output); }},
};

// Taking the array by reference lets the compiler deduce its length, so a new row needs no count
// changed. The result points into the constant table and must not be freed.
template <typename Row, size_t count>
const Row* findRow(const Row (&rows)[count], int id)
{
    // The first match wins: a second row with the same id would never be found.
    for (const auto& row : rows)
        if (row.id == id)
            return &row;
    return nullptr;
}
}  // namespace

// Null for an id without a knob row, such as 11 or 99, so the result needs a check before use.
const KnobBinding* KnobBinding::find(int id)
{
    return findRow(knobRows, id);
}

// The same id means different things in the two tables: 100 is the group trigger here but the
// group volume for knobs. The kind of control must therefore decide which find is called.
const ComboBinding* ComboBinding::find(int id)
{
    return findRow(comboRows, id);
}
