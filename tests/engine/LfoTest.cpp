/*
 * Checks the oscillator's 32-bit phase arithmetic, its sample-rate fallback and the values its
 * waves reach. The tests read increment() or call step(), which returns the value at the current
 * phase before moving on, so the first call shows where a wave starts.
 */
#include "dsp/QLFO.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(Lfo, ThreeHertzAtCdRateRepeatsEvery14700Samples)
{
    QLFO lfo;
    lfo.setRate(3.0f);
    // 3 x 2^32 / 44100 is 292174.6, cut to a whole number.
    EXPECT_EQ(lfo.increment(), 292174u);
    // Truncating the increment makes the period slightly long: after 14700 samples the phase
    // is less than one step short of wrapping.
    const uint64_t afterPeriod = 14700ull * lfo.increment();
    // 14700 x 292174 is 4294957800, which is 9496 short of 2^32.
    EXPECT_LT(afterPeriod, 1ull << 32);
    EXPECT_LT((1ull << 32) - afterPeriod, lfo.increment());
}

TEST(Lfo, SampleRateFallsBackWhenNotPositive)
{
    QLFO lfo;
    for (float rate : {0.0f, -1.0f})
    {
        lfo.setSampleRate(rate);
        EXPECT_EQ(lfo.sampleRate(), 44100.0f);
    }
    lfo.setSampleRate(96000.0f);
    lfo.setRate(3.0f);
    EXPECT_LT(lfo.increment(), 292174u);
}

TEST(Lfo, WavesStartWhereTheirTablesSay)
{
    struct Case
    {
        LfoWave wave;
        float first;
    };
    for (const Case c : {Case{LfoWave::Triangle, 0.0f}, Case{LfoWave::Sin, 0.0f}, Case{LfoWave::Saw, -1.0f},
                         Case{LfoWave::Square, 1.0f}, Case{LfoWave::Exponent, -1.0f}})
    {
        QLFO lfo;
        lfo.setWave(c.wave);
        EXPECT_FLOAT_EQ(lfo.step(), c.first) << static_cast<int>(c.wave);
    }
}

TEST(Lfo, TrianglePeaksAtAQuarterPeriod)
{
    QLFO lfo;
    lfo.setSampleRate(256.0f);
    lfo.setRate(1.0f);  // one table entry per sample
    ASSERT_EQ(lfo.increment(), 1u << 24);
    float value = 0.0f;
    // Steps 0 to 64 read table entries 0 to 64, a quarter of 256; the next 128 steps end at entry
    // 192, the trough.
    for (int i = 0; i <= 64; ++i)
        value = lfo.step();
    EXPECT_FLOAT_EQ(value, 1.0f);
    for (int i = 0; i < 128; ++i)
        value = lfo.step();
    EXPECT_FLOAT_EQ(value, -1.0f);
}

TEST(Lfo, UnknownWaveKeepsTheTable)
{
    QLFO lfo;
    lfo.setWave(LfoWave::Square);
    // Square is set first because its starting value of 1 differs from that of the other waves
    // tested here.
    lfo.setWave(static_cast<LfoWave>(42));
    EXPECT_EQ(lfo.step(), 1.0f);
}
