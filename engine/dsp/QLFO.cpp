/*
 * Makes a slow control wave, one value per call. setWave fills the table, setRate turns hertz into
 * a phase step, and step reads at the phase before advancing it, so the first value comes from
 * entry 0. setSampleRate must precede setRate.
 */
#include "dsp/QLFO.h"

#include <cmath>
#include <numbers>

QLFO::QLFO()
{
    setWave(LfoWave::Triangle);
}

void QLFO::setWave(LfoWave wave)
{
    constexpr double twoPi = 2.0 * std::numbers::pi;
    const double eMinusOne = std::numbers::e - 1.0;
    switch (wave)
    {
        case LfoWave::Triangle:
            // Rises from 0 to 1 at entry 64, falls through 0 at 128 to -1 at 192, then climbs back
            // to 0.
            for (int i = 0; i < 256; ++i)
                table[i] = i < 64 ? i / 64.0f : (i < 192 ? (128 - i) / 64.0f : (i - 256) / 64.0f);
            table[256] = 0.0f;
            break;
        case LfoWave::Sin:
            for (int i = 0; i <= 256; ++i)
                table[i] = static_cast<float>(std::sin(twoPi * i / 256.0));
            break;
        case LfoWave::Saw:
            for (int i = 0; i < 256; ++i)
                table[i] = i / 255.0f * 2.0f - 1.0f;
            table[256] = -1.0f;
            break;
        case LfoWave::Square:
            for (int i = 0; i < 256; ++i)
                table[i] = i < 128 ? 1.0f : -1.0f;
            table[256] = 1.0f;
            break;
        case LfoWave::Exponent:
            for (int i = 0; i < 256; ++i)
            {
                const int x = i < 128 ? i : 256 - i;  // the fall mirrors the rise
                table[i] = static_cast<float>((std::exp(x / 128.0) - 1.0) / eMinusOne * 2.0 - 1.0);
            }
            table[256] = -1.0f;
            break;
    }
}

void QLFO::setRate(float hz)
{
    // Single precision on purpose: the increment for 3 Hz at 44.1 kHz is 292174, not 292175.
    const float increment = hz * 256.0f / rate * 16777216.0f;
    // The negated test also catches NaN, so the cast below sees only values that fit; converting
    // others is undefined.
    if (!(increment > 0.0f))
        phaseIncrement = 0;
    else if (increment >= 4294967296.0f)
        phaseIncrement = UINT32_MAX;
    else
        phaseIncrement = static_cast<uint32_t>(increment);
}

void QLFO::setSampleRate(float hz)
{
    rate = hz > 0.0f ? hz : 44100.0f;
}

float QLFO::step()
{
    // Phase 0x40800000 gives index 64 and fraction 0.5, halfway between entries 64 and 65. Index
    // 255 reads entry 256, the last one.
    const uint32_t index = phaseAccumulator >> 24;
    const float fraction = static_cast<float>(phaseAccumulator & 0xFFFFFFu) / 16777216.0f;
    value = (1.0f - fraction) * table[index] + fraction * table[index + 1];
    phaseAccumulator += phaseIncrement;  // unsigned: wraps modulo 2^32
    return value;
}
