// The envelope in closed form against the exponential it stands for, computed in double: every
// segment approaches its aim as aim + (start - aim)(1 - c)^k, ends where it must, and a change of
// shape (a steal speeding up a release) continues from the level reached.
#include "voice/QEnvelope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace
{
using namespace QVoiceConstants;

QEnvelopeShape shapeOf(float attack, float decay, float sustain, float release)
{
    QEnvelopeShape s;
    s.attack = attack;
    s.decay = decay;
    s.sustain = sustain;
    s.release = release;
    s.releaseToZero = release == 0.0f;
    return s;
}

// What the segment gives after k samples, in double.
double exact(double aim, double from, double coefficient, int k)
{
    return aim + (from - aim) * std::pow(1.0 - coefficient, k);
}
}  // namespace

TEST(Envelope, EverySegmentFollowsItsExponentialAndEndsWhereItCrossesItsLimit)
{
    struct Case
    {
        const char* name;
        float attack, decay, sustain, release;
        int releaseAt;  // samples before the note is released
    };
    const Case cases[] = {
        {"slow attack, long decay, long release", 0.001f, 0.0002f, 0.25f, 0.0005f, 6000},
        {"instant attack, decay to silence", 1.0f, 0.003f, 0.0f, 0.01f, 3000},
        {"held level, fast release", 0.05f, 0.0f, 1.0f, 0.05f, 500},
    };
    for (const Case& c : cases)
    {
        QEnvelopeCurves curves;
        curves.set(shapeOf(c.attack, c.decay, c.sustain, c.release));
        QEnvelopeMotion m;
        m.start(curves);

        // The attack, from silence toward its aim past 1, up to the first level above 1.
        int k = 0;
        while (m.attacking())
        {
            ASSERT_TRUE(m.step(curves)) << c.name;
            ++k;
            if (m.attacking())
                ASSERT_NEAR(m.level, exact(attackAim, 0.0, c.attack, k), 1.0e-5) << c.name << ", attack " << k;
        }
        EXPECT_EQ(m.level, 1.0f) << c.name;
        EXPECT_GT(exact(attackAim, 0.0, c.attack, k), 1.0) << c.name << ": the attack ended early";
        EXPECT_LE(exact(attackAim, 0.0, c.attack, k - 1), 1.0 + 1.0e-5) << c.name << ": the attack ended late";

        // The decay toward the sustain gain, or a held level.
        for (int d = 1; d <= c.releaseAt; ++d)
        {
            ASSERT_TRUE(m.step(curves)) << c.name;
            const double expected = c.decay == 0.0f ? 1.0 : exact(c.sustain, 1.0, c.decay, d);
            ASSERT_NEAR(m.level, expected, 1.0e-5) << c.name << ", decay " << d;
        }
        if (c.decay == 0.0f)
            EXPECT_TRUE(m.rests()) << c.name << ": a held level rests";

        // The release, toward its aim below 0, ends at the first level at or below 0.
        const double releasedFrom = m.level;
        followShape(curves, m, curves.shape, true);
        ASSERT_TRUE(m.released()) << c.name;
        int r = 0;
        while (m.step(curves))
        {
            ++r;
            ASSERT_NEAR(m.level, exact(-releaseOvershoot, releasedFrom, c.release, r), 1.0e-5) << c.name;
            ASSERT_LT(r, 1000000) << c.name << ": the release never ends";
        }
        EXPECT_LE(exact(-releaseOvershoot, releasedFrom, c.release, r + 1), 1.0e-5) << c.name;
        EXPECT_GT(exact(-releaseOvershoot, releasedFrom, c.release, r), -1.0e-5) << c.name;
    }
}

TEST(Envelope, AChangedShapeContinuesFromTheLevelReached)
{
    QEnvelopeCurves curves;
    QEnvelopeShape shape = shapeOf(1.0f, 0.0f, 1.0f, 0.0001f);
    curves.set(shape);
    QEnvelopeMotion m;
    m.start(curves);
    m.step(curves);
    followShape(curves, m, shape, true);
    for (int k = 0; k < 101; ++k)  // into the middle of a group of four
        ASSERT_TRUE(m.step(curves));
    const float before = m.level;

    // A steal: the release in force becomes the fast one, from where the slow one had got to.
    shape.release = fastReleaseCoefficient;
    followShape(curves, m, shape, true);
    ASSERT_TRUE(m.step(curves));
    EXPECT_NEAR(m.level, exact(-releaseOvershoot, before, fastReleaseCoefficient, 1), 1.0e-6);

    // The same shape again changes nothing.
    const QEnvelopeMotion was = m;
    followShape(curves, m, shape, true);
    EXPECT_EQ(m.anchor, was.anchor);
    EXPECT_EQ(m.phase, was.phase);

    // A zone without release ends at its first released sample.
    QEnvelopeCurves cut;
    cut.set(shapeOf(1.0f, 0.0f, 1.0f, 0.0f));
    QEnvelopeMotion held;
    held.start(cut);
    held.step(cut);
    followShape(cut, held, cut.shape, true);
    EXPECT_FALSE(held.step(cut));
}

TEST(Envelope, ASegmentTooSlowForAFloatPowerStillMoves)
{
    // 1 - 1e-8 is 1 as a float: a segment made of float powers would never leave its start.
    QEnvelopeCurves curves;
    curves.set(shapeOf(1.0f, 1.0e-8f, 0.0f, 0.01f));
    QEnvelopeMotion m;
    m.start(curves);
    m.step(curves);
    ASSERT_FALSE(m.attacking());
    const int samples = 4000000;
    for (int k = 0; k < samples; ++k)
        m.step(curves);
    EXPECT_NEAR(m.level, exact(0.0, 1.0, 1.0e-8, samples), 1.0e-4);
    EXPECT_LT(m.level, 0.97f);
}
