#pragma once

#include "format/QEnums.h"

#include <array>
#include <cstdint>

// The instrument's free-running LFO: a 256-step wave table read with linear interpolation by a
// 32-bit phase whose top 8 bits index the table. Notes never restart it.
class QLFO
{
public:
    QLFO();
    virtual ~QLFO() = default;

    // Message thread (through QInstrument::update). Rebuilds the table; an unknown wave leaves
    // it unchanged. The phase is kept.
    void setWave(LfoWave wave);

    // Message thread. Recomputes the phase increment for the current sample rate.
    void setRate(float hz);

    // Message thread. Rates of 0 or below fall back to 44100 Hz; takes effect at the next setRate.
    void setSampleRate(float hz);

    // Audio thread, once per output sample: the next value, also kept as the current value.
    float step();

    // Any thread.
    float sampleRate() const { return rate; }
    uint32_t phase() const { return phaseAccumulator; }
    uint32_t increment() const { return phaseIncrement; }
    float currentValue() const { return value; }

private:
    float rate = 44100.0f;
    uint32_t phaseAccumulator = 0;
    uint32_t phaseIncrement = 0;
    // Entry 256 repeats the end of the period so interpolation never wraps the index.
    std::array<float, 257> table{};
    float value = 0.0f;
};
