/*
 * Checks the lookup tables and the functions that read them against values worked out
 * independently. The first two tests pin the ends and the unity entry of the pitch and gain
 * tables; the conversion tests then rely on that layout, one taking its expected values straight
 * from the gain table. The rest cover the velocity curves and the pan gains, which are passed back
 * through reference arguments.
 */
#include "dsp/QTables.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(Tables, PitchTableSpansTwoOctavesEachWay)
{
    // An entry's index is its cents plus 2400, so entry 0 is 2^(-2400/1200) = 0.25 and entry 2400
    // is the unchanged pitch.
    const auto& pitch = QTables::get().pitch;
    EXPECT_EQ(pitch[0], 0.25f);
    EXPECT_EQ(pitch[2400], 1.0f);
    EXPECT_EQ(pitch[4800], 4.0f);
}

TEST(Tables, GainTableSpansMinus60To0Db)
{
    // Index 6000 is 0 dB and each step down is 0.01 dB, so -20 dB sits at 6000 - 2000 = 4000.
    const auto& gain = QTables::get().gain;
    EXPECT_FLOAT_EQ(gain[0], 0.001f);
    EXPECT_EQ(gain[6000], 1.0f);
    EXPECT_FLOAT_EQ(gain[4000], 0.1f);  // -20 dB
}

struct ConversionCase
{
    float input;
    float expected;
};

// Inside +-24 the ratio comes from the table, truncated toward zero to whole cents (so -0.555
// reads the entry for -55 cents, where flooring would read -56); outside it is computed.
TEST(Tables, RatioForSemitonesFollowsTheTableRules)
{
    const ConversionCase cases[] = {
        {24.0f, 4.0f},
        {-24.0f, 0.25f},
        {12.0f, 2.0f},
        {24.5f, std::exp2(24.5f / 12.0f)},
        {-30.0f, std::exp2(-30.0f / 12.0f)},
        {0.555f, static_cast<float>(std::exp2(55 / 1200.0))},
        {-0.555f, static_cast<float>(std::exp2(-55 / 1200.0))},
    };
    for (const ConversionCase& c : cases)
        EXPECT_EQ(ratioForSemitones(c.input), c.expected) << c.input << " semitones";
}

// The same rules for levels: the table between -60 and 0 dB in 0.01 dB steps.
TEST(Tables, GainForDbFollowsTheTableRules)
{
    const auto& gain = QTables::get().gain;
    // -0.555 dB is 55.5 steps below zero and truncates to 55, hence entry 5945. The last two
    // inputs lie outside the table and are compared with the computed power.
    const ConversionCase cases[] = {
        {0.0f, 1.0f},
        {-60.0f, gain[0]},
        {-6.0f, gain[6000 - 600]},
        {-0.555f, gain[6000 - 55]},
        {-60.5f, std::pow(10.0f, -60.5f / 20.0f)},
        {6.0f, std::pow(10.0f, 6.0f / 20.0f)},
    };
    for (const ConversionCase& c : cases)
        EXPECT_EQ(gainForDb(c.input), c.expected) << c.input << " dB";
}

TEST(Tables, VelocityCurvesMatchTheirDefinitions)
{
    struct Case
    {
        VelocityCurve curve;
        int velocity;
        float expected;
    };
    // The last three rows hold out-of-range input: velocity 500 reads as 127, and curve numbers 9
    // and -1 read as Normal.
    const Case cases[] = {
        {VelocityCurve::Normal, 0, 3 / 300.0f},
        {VelocityCurve::Normal, 64, 226 / 300.0f},
        {VelocityCurve::Normal, 127, 1.0f},
        {VelocityCurve::Weak, 0, 0.0f},
        // 1 - sqrt(1 - (65/128)^2) = 0.1385324, as the table holds it to six digits.
        {VelocityCurve::Weak, 64, 0.138532f},
        {VelocityCurve::Weak, 127, 1.0f},
        {VelocityCurve::Strong, 0, 0.0f},
        {VelocityCurve::Strong, 100, 100 / 127.0f},
        {VelocityCurve::Strong, 127, 1.0f},
        {VelocityCurve::Strong, 500, 1.0f},
        {static_cast<VelocityCurve>(9), 127, 1.0f},
        {static_cast<VelocityCurve>(-1), 1, 7 / 300.0f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(velocityCurveValue(c.curve, c.velocity), c.expected)
            << "curve " << static_cast<int>(c.curve) << " velocity " << c.velocity;
}

TEST(Tables, TheWeakCurveIsAQuarterCircle)
{
    // Every entry within the rounding of six significant digits.
    EXPECT_EQ(velocityCurveValue(VelocityCurve::Weak, 0), 0.0f);
    // Velocity 0 is checked apart because the table holds exactly 0 there, while the formula gives
    // 1 - sqrt(1 - (1/128)^2), about 0.00003.
    for (int velocity = 1; velocity < 128; ++velocity)
    {
        const double x = (velocity + 1) / 128.0;
        const double expected = 1.0 - std::sqrt(1.0 - x * x);
        // The tolerance scales with the value, since a fixed one would hide errors in the tiny
        // first entries.
        EXPECT_NEAR(velocityCurveValue(VelocityCurve::Weak, velocity), expected, expected * 1e-4)
            << "velocity " << velocity;
    }
}

TEST(Tables, PanLawKeepsTheNearSideAtFullLevel)
{
    struct Case
    {
        float pan;
        float left;
        float right;
    };
    // The far side gets 1 - |pan|: pan -0.25 leaves left at 1 and right at 0.75.
    const Case cases[] = {
        {0.0f, 1.0f, 1.0f}, {-1.0f, 1.0f, 0.0f}, {1.0f, 0.0f, 1.0f}, {-0.25f, 1.0f, 0.75f}, {0.5f, 0.5f, 1.0f}};
    for (const Case& c : cases)
    {
        // No case expects -1, so an output left unwritten fails.
        float left = -1.0f;
        float right = -1.0f;
        panLawGains(c.pan, left, right);
        EXPECT_FLOAT_EQ(left, c.left) << "pan " << c.pan;
        EXPECT_FLOAT_EQ(right, c.right) << "pan " << c.pan;
    }
}
