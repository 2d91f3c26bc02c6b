#pragma once

#include "voice/QVoiceConstants.h"

#include <bit>
#include <cstdint>

// Any thread. A voice's envelope: it attacks toward a level past 1 until it reaches 1, decays
// toward the sustain gain, and once released falls toward a level below 0 until it reaches 0.
// Each segment is an exponential approach written in closed form,
//
//     level after k samples = aim + (level at the segment's start - aim) (1 - c)^k,
//
// in groups of four samples counted from the segment's start: the distance to the aim is kept
// at the start of the current group (anchor) and each sample of the group multiplies it by
// (1 - c)^0..3, the next group's anchor by (1 - c)^4. Four samples in a row are then four
// independent products (the voice loop computes them as one vector), and a sample's level
// depends only on where it lies in its segment, never on how the samples were grouped into
// blocks or runs: the sample-by-sample voice and the voice loop give the same levels.

// The coefficients of the zone played, with the release in force (the fast one for a stolen
// voice).
struct QEnvelopeShape
{
    float attack = 0.0f;
    float decay = 0.0f;
    float release = 0.0f;
    bool releaseToZero = false;  // a zone without release drops to 0 at its first released sample
    float sustain = 0.0f;
};

// Compared as stored, so that a damaged record's NaN compares equal to itself.
inline bool sameValue(float a, float b)
{
    return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b);
}

// One segment's curve. Near 1 a float cannot hold (1 - c)^k precisely enough for a slow
// segment (for c below 1e-7 it would round to 1 and the segment would never move), so the curve
// holds what each power loses instead, 1 - (1 - c)^k, computed in double: a sample's level is
// aim + (a - a (1 - (1 - c)^k)) with a the group's anchor as a float, and the anchor itself moves
// from group to group in double, where even the slowest segment's step is not lost.
struct QEnvelopeCurve
{
    alignas(16) float losses[8] = {};  // entry i: the loss of power i mod 4
    double lossFour = 0.0;
    float aim = 0.0f;

    void set(float segmentAim, float coefficient)
    {
        aim = segmentAim;
        const double p1 = 1.0 - static_cast<double>(coefficient);
        const double p2 = p1 * p1;
        const double powers[4] = {1.0, p1, p2, p2 * p1};
        lossFour = 1.0 - p2 * p2;
        for (int i = 0; i < 8; ++i)
            losses[i] = static_cast<float>(1.0 - powers[i % 4]);
    }
};

// What an envelope's segments are made of, fixed between changes of the shape: a curve for each
// stage, and whether a segment holds its level instead (a coefficient of 0).
struct QEnvelopeCurves
{
    enum Stage : uint8_t
    {
        attackStage,
        decayStage,
        releaseStage,
    };

    QEnvelopeCurve curves[3];
    bool holds[3] = {false, false, false};
    QEnvelopeShape shape;

    void set(const QEnvelopeShape& s)
    {
        using namespace QVoiceConstants;
        shape = s;
        curves[attackStage].set(attackAim, s.attack);
        holds[attackStage] = s.attack == 0.0f;
        curves[decayStage].set(s.sustain, s.decay);
        holds[decayStage] = s.decay == 0.0f;
        // A release to zero ends at its first sample: one step of coefficient 1 lands on the aim.
        curves[releaseStage].set(-releaseOvershoot, s.releaseToZero ? 1.0f : s.release);
        holds[releaseStage] = false;
    }
};

// The envelope's moving state: the level of the last sample and where the segment stands.
struct QEnvelopeMotion
{
    float level = 0.0f;
    float aim = 0.0f;
    double anchor = 0.0;  // level - aim at the start of the current group of four
    int32_t phase = 1;    // the next sample's place in its group (0 to 3)
    QEnvelopeCurves::Stage stage = QEnvelopeCurves::attackStage;

    bool attacking() const { return stage == QEnvelopeCurves::attackStage; }
    bool released() const { return stage == QEnvelopeCurves::releaseStage; }

    // A segment of the stage starts from the level reached; a holding one stays at that level.
    void begin(const QEnvelopeCurves& c, QEnvelopeCurves::Stage next)
    {
        stage = next;
        aim = c.holds[next] ? level : c.curves[next].aim;
        anchor = static_cast<double>(level) - static_cast<double>(aim);
        phase = 1;
    }

    // A note starts from silence.
    void start(const QEnvelopeCurves& c)
    {
        level = 0.0f;
        begin(c, QEnvelopeCurves::attackStage);
    }

    // The level stays where it is for good: a decay that has reached its aim, or one that holds.
    bool rests() const { return stage == QEnvelopeCurves::decayStage && level == aim && aim + anchor == aim; }

    // One sample; false when the release has ended the note (the level at or below 0).
    [[gnu::always_inline]] bool step(const QEnvelopeCurves& c)
    {
        const QEnvelopeCurve& curve = c.curves[stage];
        const auto a = static_cast<float>(anchor);
        level = aim + (a - a * curve.losses[phase]);
        if (++phase == 4)
        {
            phase = 0;
            anchor -= anchor * curve.lossFour;
        }
        if (stage == QEnvelopeCurves::releaseStage)
            return !(level <= 0.0f);
        if (stage == QEnvelopeCurves::attackStage && level > 1.0f)
        {
            level = 1.0f;
            begin(c, QEnvelopeCurves::decayStage);
        }
        return true;
    }
};

// Makes the envelope follow the shape in force: a released voice enters its release, and a
// segment whose coefficients changed (a steal speeds up the release; the zone was edited)
// starts again from the level reached. Nothing changes while the shape stays the same.
inline void followShape(QEnvelopeCurves& curves, QEnvelopeMotion& motion, const QEnvelopeShape& shape, bool released)
{
    const QEnvelopeShape& was = curves.shape;
    const bool attackChanged = !sameValue(was.attack, shape.attack);
    const bool decayChanged = !sameValue(was.decay, shape.decay) || !sameValue(was.sustain, shape.sustain);
    const bool releaseChanged = !sameValue(was.release, shape.release) || was.releaseToZero != shape.releaseToZero;
    const bool stageChanged = motion.stage == QEnvelopeCurves::attackStage  ? attackChanged
                              : motion.stage == QEnvelopeCurves::decayStage ? decayChanged
                                                                            : releaseChanged;
    if (attackChanged || decayChanged || releaseChanged)
        curves.set(shape);
    if (released && !motion.released())
        motion.begin(curves, QEnvelopeCurves::releaseStage);
    else if (stageChanged)
        motion.begin(curves, motion.stage);
}
