#include "Sf2Level.h"

#include "dsp/QTables.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace
{
using Modulator = Sf2File::Modulator;

// Generators the level depends on besides the attenuation.
constexpr uint16_t initialFilterFc = 8;
constexpr uint16_t initialFilterQ = 9;
constexpr uint16_t modEnvToFilterFc = 11;
constexpr uint16_t delayModEnv = 25, attackModEnv = 26, holdModEnv = 27, decayModEnv = 28, sustainModEnv = 29;
constexpr uint16_t keynumToModEnvHold = 31, keynumToModEnvDecay = 32;
constexpr double outputRate = 44100.0;

// The format's concave curve, the one its default velocity and volume modulators use: 96 dB over
// the square of the input, output 0 to 1 of the modulator's amount.
double concave(double x)
{
    if (x <= 0.0)
        return 0.0;
    if (x >= 1.0)
        return 1.0;
    return std::min(1.0, -(5.0 / 12.0) * std::log10(1.0 - x));
}

double convex(double x)
{
    return 1.0 - concave(1.0 - x);
}

// A controller's value as the player sets it for a new channel (and, it being a MIDI file
// player, never changes unless the file does).
int controllerDefault(int controller)
{
    switch (controller)
    {
        case 7:
            return 100;  // volume
        case 8:
        case 10:
            return 64;  // balance, pan
        case 11:
            return 127;  // expression
        default:
            if (controller >= 70 && controller <= 79)
                return 64;  // sound controllers
            if (controller >= 98 && controller <= 101)
                return 127;  // no parameter number selected
            return 0;
    }
}

// A modulator source (the format's 16-bit operator) at note-on, mapped through its curve; false
// for a source whose value is not known before a note plays (a link, an undefined source).
bool sourceValue(uint16_t source, int velocity, int key, double& value)
{
    const int index = source & 0x7F;
    const bool controller = (source & 0x80) != 0;
    const bool negative = (source & 0x100) != 0;
    const bool bipolar = (source & 0x200) != 0;
    const int type = source >> 10;
    double raw = 0.0;  // 0 to 1, before direction and curve
    if (controller)
        raw = controllerDefault(index) / 128.0;
    else
        switch (index)
        {
            case 0:
                value = 1.0;  // no controller: the amount applies whole
                return true;
            case 2:
                raw = velocity / 128.0;
                break;
            case 3:
                raw = key / 128.0;
                break;
            case 10:  // poly pressure
            case 13:  // channel pressure
                raw = 0.0;
                break;
            case 14:  // pitch wheel, centred
                raw = 0.5;
                break;
            case 16:  // pitch wheel sensitivity, 2 semitones
                raw = 2.0 / 128.0;
                break;
            default:
                return false;
        }
    if (type > 3)
        return false;
    const auto shaped = [type](double x)
    {
        switch (type)
        {
            case 1:
                return concave(x);
            case 2:
                return convex(x);
            case 3:
                return x >= 0.5 ? 1.0 : 0.0;
            default:
                return x;
        }
    };
    if (!bipolar)
        value = shaped(negative ? 1.0 - raw : raw);
    else
    {
        // Each half of the range maps through the curve away from the middle.
        const double x = negative ? 1.0 - raw : raw;
        value = type == 3 ? (x >= 0.5 ? 1.0 : -1.0) : x > 0.5 ? shaped(2.0 * (x - 0.5)) : -shaped(2.0 * (0.5 - x));
    }
    return true;
}

// The format's default velocity-to-cutoff modulator, which the player does not apply.
bool isDefaultVelocityToCutoff(const Modulator& modulator)
{
    return modulator.source == 0x0102 && modulator.destination == initialFilterFc && modulator.amountSource == 0;
}

// What a zone's modulators add to a generator at note-on.
double modulated(const Sf2File::ResolvedZone& zone, uint16_t destination, int velocity, int key, bool& exact)
{
    double sum = 0.0;
    for (const Modulator& modulator : zone.modulators)
    {
        if (modulator.destination != destination || modulator.amount == 0 || isDefaultVelocityToCutoff(modulator))
            continue;
        double primary = 0.0, secondary = 0.0;
        if (!sourceValue(modulator.source, velocity, key, primary)
            || !sourceValue(modulator.amountSource, velocity, key, secondary))
        {
            exact = false;
            continue;
        }
        double value = modulator.amount * primary * secondary;
        if (modulator.transform == 2)
            value = std::abs(value);
        sum += value;
    }
    return sum;
}
}  // namespace

double Sf2Level::modulatedAt(const Sf2File::ResolvedZone& zone, uint16_t destination, int velocity, int key,
                             bool& exact)
{
    return modulated(zone, destination, velocity, key, exact);
}

double Sf2Level::levelDb(const Sf2File::ResolvedZone& zone, int velocity, int key, bool& exact)
{
    // Centibels; the player keeps the total within 0 to 144 dB.
    const double attenuation = std::clamp(0.4 * zone.value[Sf2File::initialAttenuation]
                                              + modulated(zone, Sf2File::initialAttenuation, velocity, key, exact),
                                          0.0, 1440.0);
    // The filter's resonance in dB, less the 3.01 dB of a flat response, and the gain reduction
    // by half of it that the format asks for (so +1.5 dB with no resonance).
    const double resonanceDb = resonanceCentibels(zone, velocity, key, exact) / 10.0 - 3.01;
    return playerGainDb - attenuation / 10.0 - resonanceDb / 2.0;
}

double Sf2Level::resonanceCentibels(const Sf2File::ResolvedZone& zone, int velocity, int key, bool& exact)
{
    return std::clamp(zone.value[initialFilterQ] + modulated(zone, initialFilterQ, velocity, key, exact), 0.0, 960.0);
}

double Sf2Level::panUnitsOf(const Sf2File::ResolvedZone& zone)
{
    bool ignored = true;
    return std::clamp(zone.value[Sf2File::pan]
                          + modulated(zone, Sf2File::pan, 64, (zone.keyLow + zone.keyHigh) / 2, ignored),
                      -500.0, 500.0);
}

Sf2Level::Pan Sf2Level::panOf(const std::vector<double>& panUnits)
{
    double leftPower = 0.0, rightPower = 0.0;
    for (const double units : panUnits)
    {
        const double position = std::clamp(units, -500.0, 500.0);
        leftPower += std::pow(std::sin((500.0 - position) / 1000.0 * std::numbers::pi / 2.0), 2.0);
        rightPower += std::pow(std::sin((500.0 + position) / 1000.0 * std::numbers::pi / 2.0), 2.0);
    }
    const double left = std::sqrt(leftPower), right = std::sqrt(rightPower);
    const double louder = std::max(left, right);
    if (louder <= 0.0)
        return {};
    Pan pan;
    pan.gainDb = 20.0 * std::log10(louder);
    // The quieter side falls linearly with the pan here: left 1, right 1 + pan for a pan below 0.
    pan.pan = static_cast<float>(right < left ? right / left - 1.0 : 1.0 - left / right);
    return pan;
}

double Sf2Level::velocityGainDb(VelocityCurve curve, int floor, int spanTerm, int velocity)
{
    return velocityCurveValue(curve, velocity) * std::abs(static_cast<double>(spanTerm) + floor) + floor;
}

Sf2Level::VelocityFit Sf2Level::fitVelocity(const std::vector<ZoneCurve>& curves)
{
    // The velocities each curve is fitted over: those it plays at no more than fitRangeDb below
    // its level at full velocity (all it plays when that leaves none: a quiet layer of its own).
    std::vector<std::vector<int>> fitted(curves.size());
    int fittedFrom = 127;
    for (size_t c = 0; c < curves.size(); ++c)
    {
        const int low = std::max(1, curves[c].velocityLow), high = std::min(127, curves[c].velocityHigh);
        const double top = curves[c].levelDb[127];
        for (int v = low; v <= high; ++v)
            if (curves[c].levelDb[static_cast<size_t>(v)] >= top - fitRangeDb)
                fitted[c].push_back(v);
        if (fitted[c].empty())
            for (int v = low; v <= high; ++v)
                fitted[c].push_back(v);
        if (!fitted[c].empty())
            fittedFrom = std::min(fittedFrom, fitted[c].front());
    }

    // With floor -a and span 0 the velocity gain is a (curve(v) - 1) dB. For each curve and whole
    // a, each zone's volume is the offset that centres its differences, and the fit is as good as
    // its worst zone; the least worst wins (the gentler curve and smaller a among equals).
    VelocityFit best;
    best.worstDb = 1.0e9;
    for (const VelocityCurve curve : {VelocityCurve::Normal, VelocityCurve::Strong, VelocityCurve::Weak})
        for (int a = 0; a <= 96; ++a)
        {
            double worst = 0.0;
            std::vector<double> volumes(curves.size(), 0.0);
            for (size_t c = 0; c < curves.size() && worst < best.worstDb; ++c)
            {
                double lowest = 1.0e9, highest = -1.0e9;
                for (const int v : fitted[c])
                {
                    const double difference =
                        curves[c].levelDb[static_cast<size_t>(v)] - velocityGainDb(curve, -a, 0, v);
                    lowest = std::min(lowest, difference);
                    highest = std::max(highest, difference);
                }
                volumes[c] = fitted[c].empty() ? 0.0 : (lowest + highest) / 2.0;
                worst = std::max(worst, fitted[c].empty() ? 0.0 : (highest - lowest) / 2.0);
            }
            if (worst < best.worstDb - 1.0e-9)
            {
                best.curve = curve;
                best.floor = -a;
                best.spanTerm = 0;
                best.volumeDb = volumes;
                best.worstDb = worst;
            }
        }
    best.fittedFrom = curves.empty() ? 1 : fittedFrom;
    if (curves.empty())
        best.worstDb = 0.0;
    return best;
}

double Sf2Level::filterCutoffCents(const Sf2File::ResolvedZone& zone, int velocity, int key, bool& exact)
{
    return zone.value[initialFilterFc] + modulated(zone, initialFilterFc, velocity, key, exact);
}

double Sf2Level::filterEnvelopeCents(const Sf2File::ResolvedZone& zone, int velocity, int key, bool& exact)
{
    return zone.value[modEnvToFilterFc] + modulated(zone, modEnvToFilterFc, velocity, key, exact);
}

namespace
{
// Timecents to seconds as the player reads envelope times: -32768 as none, otherwise at least
// -12000 (1 ms; a delay that short rounds away to no delay) and at most 8000.
double envelopeSeconds(double timecents, bool isDelay)
{
    if (timecents <= -32768.0 || (isDelay && timecents <= -12000.0))
        return 0.0;
    return std::exp2(std::clamp(timecents, -12000.0, 8000.0) / 1200.0);
}

// The modulation envelope at a time after note-on: 0 during the delay, rising through the attack
// (linearly in time, and read through the format's convex curve, as the player reads it: a
// filter it opens has gone a sixth of the way after 1% of the attack and half of it after 6%),
// 1 through the hold, then falling linearly
// (a whole fall taking the decay time) to the sustain level.
double modulationEnvelope(const Sf2File::ResolvedZone& zone, int key, double t)
{
    const auto& v = zone.value;
    const double keySteps = 60.0 - key;
    const double delay = envelopeSeconds(v[delayModEnv], true);
    const double attack = envelopeSeconds(v[attackModEnv], false);
    const double hold = envelopeSeconds(v[holdModEnv] + v[keynumToModEnvHold] * keySteps, false);
    const double decay = envelopeSeconds(v[decayModEnv] + v[keynumToModEnvDecay] * keySteps, false);
    const double sustain = 1.0 - std::clamp(v[sustainModEnv], 0, 1000) / 1000.0;
    if (t < delay)
        return 0.0;
    t -= delay;
    if (t < attack)
        return convex(t / attack);
    t -= attack;
    if (t < hold)
        return 1.0;
    t -= hold;
    return decay > 0.0 ? std::max(sustain, 1.0 - t / decay) : sustain;
}

double centsToHz(double cents)
{
    // The filter's range in the format: 20 Hz to 20 kHz.
    return 440.0 * std::exp2((std::clamp(cents, 1500.0, 13500.0) - 6900.0) / 1200.0);
}
}  // namespace

std::vector<double> Sf2Level::playedAt(const QSoundData& sound, const QZoneSettings& settings, int key, double seconds)
{
    const uint64_t frames = sound.frameCount();
    if (frames < 2 || sound.sampleRate <= 0)
        return {};
    // The sound as the player reads it at this key, with 4-point cubic interpolation as it does
    // (a cruder one would leave images of the sound's top octave for the filter to take away).
    const double semitones =
        settings.tune / 100.0 + (settings.fixedPitch != 0 ? 0.0 : static_cast<double>(key - settings.rootKey));
    const double increment = sound.sampleRate / outputRate * std::exp2(semitones / 12.0);
    const bool looped = settings.loopMode == LoopMode::Forward && settings.loopEnd > settings.loopStart + 1
                        && settings.loopEnd <= frames;
    const uint64_t last = std::min<uint64_t>(settings.end, frames - 1);
    const auto frameAt = [&](int64_t index)
    {
        if (looped && index >= static_cast<int64_t>(settings.loopEnd))
            index -= static_cast<int64_t>(settings.loopEnd - settings.loopStart);
        if (index < 0 || index > static_cast<int64_t>(last))
            return 0.0;
        const size_t channels = static_cast<size_t>(sound.channels);
        const auto at = static_cast<size_t>(index) * channels;
        double sum = 0.0;
        for (size_t c = 0; c < channels; ++c)
            sum += sound.samples16.empty() ? sound.samplesFloat[at + c] : sound.samples16[at + c] / 32768.0;
        return sum / static_cast<double>(channels);
    };
    const auto count = static_cast<size_t>(seconds * outputRate);
    std::vector<double> input;
    input.reserve(count);
    double position = static_cast<double>(settings.start);
    for (size_t i = 0; i < count; ++i)
    {
        if (looped && position >= static_cast<double>(settings.loopEnd))
            position -= static_cast<double>(settings.loopEnd - settings.loopStart);
        if (position >= static_cast<double>(last))
            break;
        const auto b = static_cast<int64_t>(position);
        const double f = position - static_cast<double>(b);
        const double ym = frameAt(b - 1), y0 = frameAt(b), y1 = frameAt(b + 1), y2 = frameAt(b + 2);
        const double c1 = (y1 - ym) / 2.0, c2 = ym - 2.5 * y0 + 2.0 * y1 - 0.5 * y2,
                     c3 = 1.5 * (y0 - y1) + 0.5 * (y2 - ym);
        input.push_back(((c3 * f + c2) * f + c1) * f + y0);
        position += increment;
    }
    return input;
}

double Sf2Level::filterLossDb(const Sf2File::ResolvedZone& zone, const FilterStart& filter, const QSoundData& sound,
                              const QZoneSettings& settings, int key, double seconds)
{
    return filterLossDb(zone, filter, playedAt(sound, settings, key, seconds), key);
}

double Sf2Level::filterLossDb(const Sf2File::ResolvedZone& zone, const FilterStart& filter,
                              const std::vector<double>& input, int key)
{
    // Both are heard through the volume envelope: full level after the attack and hold, then
    // falling 96 dB per decay time to the sustain level.
    const auto& v = zone.value;
    const double attackEnd = envelopeSeconds(v[Sf2File::attackVolEnv], false);
    const double holdEnd =
        attackEnd + envelopeSeconds(v[Sf2File::holdVolEnv] + v[Sf2File::keynumToVolEnvHold] * (60.0 - key), false);
    const double decay =
        envelopeSeconds(v[Sf2File::decayVolEnv] + v[Sf2File::keynumToVolEnvDecay] * (60.0 - key), false);
    const double sustainDb = -std::clamp(v[Sf2File::sustainVolEnv], 0, 1440) / 10.0;
    // The decay's straight line in dB is a constant factor a frame: its level at the first frame
    // of the decay is worked out once and then multiplied frame by frame, down to the sustain.
    const double sustainGain = std::pow(10.0, sustainDb / 20.0);
    const double decayStep = decay > 0.0 ? std::pow(10.0, -96.0 / 20.0 / (decay * outputRate)) : 0.0;
    double decayLevel = -1.0;  // not yet in the decay
    const auto envelope = [&](double t)
    {
        if (t < attackEnd)
            return t / attackEnd;
        if (t <= holdEnd)
            return 1.0;
        if (decay <= 0.0)
            return sustainGain;
        decayLevel = decayLevel < 0.0 ? std::pow(10.0, -96.0 * (t - holdEnd) / decay / 20.0) : decayLevel * decayStep;
        return std::max(sustainGain, decayLevel);
    };

    // The player's biquad: the cookbook low-pass, its Q from the resonance less 3.01 dB, cutoff at
    // most 0.45 of the output rate, new coefficients every 64 frames; here without the resonance's
    // gain reduction, which levelDb counts.
    const double resonanceDb = filter.resonanceCentibels / 10.0 - 3.01;
    const double q = std::pow(10.0, resonanceDb / 20.0);
    double b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0, inPower = 0, outPower = 0;
    for (size_t i = 0; i < input.size(); ++i)
    {
        if (i % 64 == 0)
        {
            const double cents =
                filter.cutoffCents
                + filter.envelopeCents * modulationEnvelope(zone, key, static_cast<double>(i) / outputRate);
            const double hz = std::clamp(centsToHz(cents), 5.0, 0.45 * outputRate);
            const double omega = 2.0 * std::numbers::pi * hz / outputRate;
            const double alpha = std::sin(omega) / (2.0 * q);
            const double a0 = 1.0 + alpha;
            b1 = (1.0 - std::cos(omega)) / a0;
            b0 = b2 = b1 / 2.0;
            a1 = -2.0 * std::cos(omega) / a0;
            a2 = (1.0 - alpha) / a0;
        }
        const double x = input[i];
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        const double weight = envelope(static_cast<double>(i) / outputRate);
        inPower += x * x * weight * weight;
        outPower += y * y * weight * weight;
    }
    if (inPower <= 0.0 || outPower <= 0.0)
        return 0.0;
    return 10.0 * std::log10(outPower / inPower);
}
