/*
 * Turns musical values (semitones, decibels, key velocity, pan position) into linear factors. One
 * table object, built on the first call of QTables::get, serves the pitch, gain and velocity
 * lookups; the pan law is computed directly and needs no table. The pitch and gain functions scale
 * their input to hundredths, offset it to an index, and compute the power function directly when
 * the input lies outside the table.
 */
#include "dsp/QTables.h"

#include <algorithm>
#include <cmath>

namespace
{
// "Normal" velocity curve, in 1/300ths.
constexpr std::array<int, 128> normalCurve = {
    3,   7,   14,  20,  27,  33,  39,  45,  51,  56,  61,  67,  72,  77,  81,  86,  91,  95,  100, 104, 108, 112,
    116, 120, 124, 127, 131, 134, 138, 141, 145, 148, 151, 154, 157, 160, 163, 166, 169, 171, 174, 177, 179, 182,
    184, 187, 189, 192, 194, 196, 198, 201, 203, 205, 207, 209, 211, 213, 215, 217, 219, 221, 222, 224, 226, 228,
    230, 231, 233, 235, 236, 238, 239, 241, 242, 244, 245, 247, 248, 250, 251, 252, 254, 255, 256, 258, 259, 260,
    262, 263, 264, 265, 266, 268, 269, 270, 271, 272, 273, 274, 275, 276, 277, 279, 280, 281, 282, 283, 284, 285,
    285, 286, 287, 288, 289, 290, 291, 292, 293, 294, 294, 295, 296, 297, 298, 299, 299, 300};

// "Weak" velocity curve: a quarter circle, 1 - sqrt(1 - ((v + 1) / 128)^2), to six significant
// digits; velocity 0 is silent.
constexpr std::array<float, 128> weakCurve = {
    0.0f,        0.00012207f, 0.000274718f, 0.0004884f,  0.000763237f, 0.00109923f, 0.00149649f, 0.00195503f,
    0.00247496f, 0.00305641f, 0.00369948f,  0.00440425f, 0.00517082f,  0.00599945f, 0.00689018f, 0.00784326f,
    0.0088588f,  0.00993705f, 0.0110782f,   0.0122824f,  0.01355f,     0.0148813f,  0.0162762f,  0.0177354f,
    0.0192589f,  0.0208472f,  0.0225005f,   0.024219f,   0.0260034f,   0.0278537f,  0.0297706f,  0.0317541f,
    0.033805f,   0.0359236f,  0.0381103f,   0.0403655f,  0.0426898f,   0.0450836f,  0.0475476f,  0.0500823f,
    0.0526881f,  0.0553657f,  0.0581157f,   0.0609388f,  0.0638356f,   0.0668068f,  0.0698531f,  0.0729752f,
    0.076174f,   0.0794501f,  0.0828045f,   0.086238f,   0.0897515f,   0.093346f,   0.0970224f,  0.100782f,
    0.104625f,   0.108553f,   0.112567f,    0.116669f,   0.120859f,    0.12514f,    0.129511f,   0.133975f,
    0.138532f,   0.143186f,   0.147936f,    0.152785f,   0.157734f,    0.162786f,   0.167941f,   0.173203f,
    0.178572f,   0.184052f,   0.189644f,    0.19535f,    0.201174f,    0.207118f,   0.213184f,   0.219375f,
    0.225695f,   0.232146f,   0.238732f,    0.245456f,   0.252323f,    0.259335f,   0.266498f,   0.273816f,
    0.281292f,   0.288934f,   0.296745f,    0.304731f,   0.3129f,      0.321256f,   0.329808f,   0.338562f,
    0.347528f,   0.356713f,   0.366127f,    0.375782f,   0.385687f,    0.395856f,   0.406301f,   0.417039f,
    0.428084f,   0.439457f,   0.451175f,    0.463264f,   0.475747f,    0.488654f,   0.502018f,   0.515877f,
    0.530274f,   0.545262f,   0.560899f,    0.577258f,   0.594427f,    0.612513f,   0.631651f,   0.652015f,
    0.673834f,   0.697423f,   0.723235f,    0.751961f,   0.784766f,    0.823915f,   0.875244f,   1.0f};

QTables makeTables()
{
    QTables tables;
    // Dividing by 1200.0 keeps the exponent fractional; an integer divisor would leave only whole
    // octaves. Entry 3600 gives 2^(1200 / 1200) = 2.
    for (int i = 0; i < static_cast<int>(tables.pitch.size()); ++i)
        tables.pitch[i] = static_cast<float>(std::exp2((i - QTables::pitchCentre) / 1200.0));
    for (int j = 0; j < static_cast<int>(tables.gain.size()); ++j)
        tables.gain[j] = static_cast<float>(std::pow(10.0, (j - QTables::gainTop) / 2000.0));
    for (int v = 0; v < 128; ++v)
    {
        // The three curves differ most in mid-range: velocity 64 gives 226 / 300 = 0.753 here,
        // 0.139 in Weak and 64 / 127 = 0.504 in Strong. All reach 1 at 127, but Normal still
        // sounds at velocity 0, with 0.01.
        tables.velocityCurves[static_cast<int>(VelocityCurve::Normal)][v] = normalCurve[v] / 300.0f;
        tables.velocityCurves[static_cast<int>(VelocityCurve::Weak)][v] = weakCurve[v];
        tables.velocityCurves[static_cast<int>(VelocityCurve::Strong)][v] = v / 127.0f;
    }
    return tables;
}
}  // namespace

const QTables& QTables::get()
{
    // Initialisation of a local static is thread-safe: callers arriving during the first call wait
    // until the tables are full. That first caller bears the cost of building them.
    static const QTables tables = makeTables();
    return tables;
}

float ratioForSemitones(float semitones)
{
    // The test bounds the index to 0..4800 before the cast. NaN fails both comparisons, so it
    // never becomes an index and comes back as NaN. For +12 semitones the index is 2400 + 1200 =
    // 3600, ratio 2.
    if (semitones >= -24.0f && semitones <= 24.0f)
        return QTables::get().pitch[QTables::pitchCentre + static_cast<int>(100.0f * semitones)];
    return std::exp2(semitones / 12.0f);
}

float gainForDb(float db)
{
    // For -6 dB the index is 6000 - 600 = 5400, which holds 10^-0.3, about 0.501.
    if (db >= -60.0f && db <= 0.0f)
        return QTables::get().gain[QTables::gainTop + static_cast<int>(100.0f * db)];
    return std::pow(10.0f, db / 20.0f);
}

float velocityCurveValue(VelocityCurve curve, int velocity)
{
    int row = static_cast<int>(curve);
    if (row < 0 || row > 2)
        row = static_cast<int>(VelocityCurve::Normal);
    return QTables::get().velocityCurves[row][std::clamp(velocity, 0, 127)];
}

void panLawGains(float pan, float& left, float& right)
{
    // Centre takes this branch and leaves both sides at 1. Pan -0.25 gives left 1 and right 0.75;
    // -1 silences the right.
    if (pan <= 0.0f)
    {
        left = 1.0f;
        right = std::fabs(pan + 1.0f);
    }
    else
    {
        left = std::fabs(1.0f - pan);
        right = 1.0f;
    }
}
