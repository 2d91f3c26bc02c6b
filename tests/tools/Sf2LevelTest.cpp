// How loud imported presets play: as the player that banks are made for (FluidSynth) plays them
// with its default settings, through the zones' volumes, pans and the instrument's velocity
// settings. The comparison with FluidSynth itself is in SoundFontComparisonTest.cpp; these
// check the importer's arithmetic against the player's documented rules on banks whose every
// level is known.
#include "Sf2ImportSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>

using namespace sf2fixture;
using namespace sf2importtest;

namespace
{
constexpr double sineAmplitude = 12000.0;  // oneSineBank's

// The player's level for a voice at full velocity with every controller at its default: master
// gain 0.2; volume 100 and expression 127 through the format's concave curve (96 dB over
// -(5/12) log10(1 - x), x = 1 - value / 128); +1.5 dB, half the 3.01 dB by which a resonance of 0
// falls short of a flat response, from its filter. Then the sine's own RMS level.
double playerBaseDb()
{
    const auto concaveDb = [](int value) { return 96.0 * (5.0 / 12.0) * std::log10(128.0 / value); };
    return 20.0 * std::log10(0.2) - concaveDb(100) - concaveDb(127) + 3.01 / 2.0
           + 20.0 * std::log10(sineAmplitude / 32768.0 / std::numbers::sqrt2);
}

// Constant-power pan of a voice at a position (-500 to 500), for one side.
double panDb(double units, bool left)
{
    return 20.0 * std::log10(std::sin((500.0 + (left ? -units : units)) / 1000.0 * std::numbers::pi / 2.0));
}

// The format's default velocity-to-attenuation modulator, restated with no amount: levels that do
// not change with velocity.
const Modulator noVelocity{0x0502, initialAttenuation, 0, 0, 0};

Bank sineWith(std::vector<Generator> generators, std::vector<Modulator> modulators)
{
    Bank bank = oneSineBank();
    auto& zone = bank.instruments[0].zones[0];
    zone.generators.insert(zone.generators.begin(), generators.begin(), generators.end());
    zone.modulators = std::move(modulators);
    return bank;
}
}  // namespace

TEST(Sf2Level, ZonesPlayAtThePlayersLevelWithItsDefaultSettings)
{
    struct Case
    {
        const char* label;
        std::vector<Generator> generators;
        std::vector<Modulator> modulators;
        double leftDb, rightDb;  // expected, relative to playerBaseDb
    };
    const double centre = panDb(0, true);
    const double velocity64 = -40.0 * std::log10(128.0 / 64.0);
    const double velocity127 = -40.0 * std::log10(128.0 / 127.0);
    const Case cases[] = {
        {"centre", {}, {noVelocity}, centre, centre},
        // Attenuation counts 0.4 of its value, as the player (and the hardware it follows) has it.
        {"attenuation 100 cB", {gen(initialAttenuation, 100)}, {noVelocity}, centre - 4.0, centre - 4.0},
        {"pan -250", {gen(pan, -250)}, {noVelocity}, panDb(-250, true), panDb(-250, false)},
        {"pan 150", {gen(pan, 150)}, {noVelocity}, panDb(150, true), panDb(150, false)},
        // A resonance of 10 dB: the filter's gain falls by half of it.
        {"resonance 100 cB", {gen(initialFilterQ, 100)}, {noVelocity}, centre - 5.0, centre - 5.0},
        // A fixed velocity plays every note at that velocity's level.
        {"fixed velocity 64", {gen(velocity, 64)}, {}, centre + velocity64, centre + velocity64},
        // Full velocity is 127 of the player's 128 steps: 0.14 dB down, not 0.
        {"fixed velocity 127", {gen(velocity, 127)}, {}, centre + velocity127, centre + velocity127},
    };
    wavfixture::TempFolder folder;
    for (const Case& c : cases)
    {
        const Imported imported =
            importPreset(folder, writeBank(folder, write(sineWith(c.generators, c.modulators))), "0:0");
        ASSERT_EQ(imported.run.exitCode, 0) << c.label << ": " << imported.run.errors;
        EXPECT_EQ(imported.description.groups[0].zones[0].settings.ignoreVelocity, 1) << c.label;
        EXPECT_EQ(imported.description.settings.gain, 0.0f) << c.label << ": the gain knob keeps its 0 dB";
        for (const int velocity : {127, 40})
        {
            const SideLevels level = noteLevels(*imported.instrument, 69, velocity);
            EXPECT_NEAR(level.left - playerBaseDb(), c.leftDb, 0.05) << c.label << " at velocity " << velocity;
            EXPECT_NEAR(level.right - playerBaseDb(), c.rightDb, 0.05) << c.label << " at velocity " << velocity;
        }
    }
}

TEST(Sf2Level, VelocityFollowsTheBanksCurveWithTheFormatsOwnSettings)
{
    wavfixture::TempFolder folder;
    // The default curve, -40 log10(128 / v) dB: a curve here is linear in a fixed table, so it
    // follows within 0.5 dB from velocity 23 up (30 dB down), 1 dB from 20 and 2 dB from 16.
    {
        const Imported imported = importPreset(folder, writeBank(folder, write(oneSineBank())), "0:0");
        ASSERT_EQ(imported.run.exitCode, 0) << imported.run.errors;
        EXPECT_EQ(imported.run.errors, "");
        const double top = noteLevels(*imported.instrument, 69, 127).left;
        // (The fitted curve leaves up to 0.5 dB anywhere, so the 0.14 dB that 127 of 128 costs
        // is checked exactly by the fixed-velocity cases of the test above.)
        EXPECT_NEAR(top - playerBaseDb() - panDb(0, true), -40.0 * std::log10(128.0 / 127.0), 0.5);
        for (const auto& [velocity, tolerance] : std::vector<std::pair<int, double>>{
                 {16, 2.0}, {20, 1.0}, {23, 0.5}, {30, 0.5}, {45, 0.5}, {64, 0.5}, {90, 0.5}, {110, 0.5}})
            EXPECT_NEAR(noteLevels(*imported.instrument, 69, velocity).left - top, 40.0 * std::log10(velocity / 127.0),
                        tolerance)
                << "velocity " << velocity;
    }
    // A bank's own curve, linear in dB (96 dB over the whole range), replacing the default: the
    // linear table follows it over its loudest 30 dB.
    {
        const Bank bank = sineWith({}, {noVelocity, {0x0102, initialAttenuation, 960, 0, 0}});
        const Imported imported = importPreset(folder, writeBank(folder, write(bank)), "0:0");
        ASSERT_EQ(imported.run.exitCode, 0) << imported.run.errors;
        EXPECT_EQ(imported.run.errors, "");
        const double top = noteLevels(*imported.instrument, 69, 127).left;
        for (const int velocity : {90, 100, 115})
            EXPECT_NEAR(noteLevels(*imported.instrument, 69, velocity).left - top, -96.0 * (127 - velocity) / 128.0,
                        0.5)
                << "velocity " << velocity;
    }
    // A step of 20 dB down at velocity 64 (a switch) on top of the default curve: no curve of the
    // format bends so, and the zone becomes velocity layers, each following the bank within 0.5 dB
    // (two of them, then, within 1 dB of each other's difference in the bank).
    {
        const Bank bank = sineWith({}, {{0x0C02, initialAttenuation, 200, 0, 0}});
        const Imported imported = importPreset(folder, writeBank(folder, write(bank)), "0:0");
        ASSERT_EQ(imported.run.exitCode, 0) << imported.run.errors;
        EXPECT_EQ(imported.run.errors.find("velocity curve"), std::string::npos) << imported.run.errors;
        EXPECT_GT(imported.instrument->groupAt(0)->zoneCount(), 1);
        const double top = noteLevels(*imported.instrument, 69, 127).left;
        for (const int velocity : {10, 30, 63, 64, 100})
            EXPECT_NEAR(noteLevels(*imported.instrument, 69, velocity).left - top,
                        40.0 * std::log10(velocity / 127.0) + (velocity < 64 ? 20.0 : 0.0), 1.0)
                << "velocity " << velocity;
    }
}

namespace
{
// The gain in dB at the fixture sine's 441 Hz of the player's low-pass filter (the cookbook
// biquad at 44.1 kHz, Q 0.707 for a resonance of 0) with its cutoff at `cents`.
double lowPassDbAt441(double cents)
{
    const double pi = std::numbers::pi;
    const double omega = 2.0 * pi * 440.0 * std::exp2((cents - 6900.0) / 1200.0) / 44100.0;
    const double alpha = std::sin(omega) / (2.0 * std::pow(10.0, -3.01 / 20.0));
    const double b0 = (1.0 - std::cos(omega)) / 2.0, b1 = 1.0 - std::cos(omega);
    const double a0 = 1.0 + alpha, a1 = -2.0 * std::cos(omega), a2 = 1.0 - alpha;
    const std::complex<double> z = std::polar(1.0, 2.0 * pi * 441.0 / 44100.0);
    const std::complex<double> h = (b0 + b1 / z + b0 / (z * z)) / (a0 + a1 / z + a2 / (z * z));
    return 20.0 * std::log10(std::abs(h));
}
}  // namespace

// A bank that darkens its notes with a low cutoff and opens the filter by velocity and key
// through modulators of the cutoff and of the modulation envelope's reach (as MuseScore_General's
// pianos do): each note as loud as the player's filter leaves it, not as dark as the cutoff alone.
TEST(Sf2Level, ModulatorsThatOpenTheFilterByVelocityOrKeyAreCounted)
{
    constexpr int lowCutoff = 4800;  // about 131 Hz: 21 dB off the 441 Hz sine
    const Modulator velocityToEnvelopeReach{0x0002, modEnvToFilterFc, 4800, 0, 0};
    const Modulator keyToCutoff{0x0003, initialFilterFc, 4800, 0, 0};
    wavfixture::TempFolder folder;
    {
        // Two layers, each at a fixed velocity (so that each plays at one level, whatever curve
        // velocity has here), on the one key played (a filter takes more from a higher note). The modulation envelope holds at its peak (a full sustain), so the
        // cutoff stays at lowCutoff + 4800 v / 128 cents.
        Bank bank = oneSineBank();
        bank.instruments[0].zones = {{{range(keyRange, 69, 69), range(velRange, 0, 63), gen(velocity, 40),
                                       gen(initialFilterFc, lowCutoff), gen(sampleModes, 1), gen(sampleID, 0)},
                                      {noVelocity, velocityToEnvelopeReach}},
                                     {{range(keyRange, 69, 69), range(velRange, 64, 127), gen(velocity, 100),
                                       gen(initialFilterFc, lowCutoff), gen(sampleModes, 1), gen(sampleID, 0)},
                                      {noVelocity, velocityToEnvelopeReach}}};
        const Imported imported = importPreset(folder, writeBank(folder, write(bank)), "0:0");
        ASSERT_EQ(imported.run.exitCode, 0) << imported.run.errors;
        for (const auto& [played, fixed] : std::vector<std::pair<int, int>>{{30, 40}, {60, 40}, {70, 100}, {127, 100}})
        {
            const double expected = panDb(0, true) + lowPassDbAt441(lowCutoff + 4800.0 * fixed / 128.0);
            EXPECT_NEAR(noteLevels(*imported.instrument, 69, played).left - playerBaseDb(), expected, 0.5)
                << "velocity " << played;
        }
        EXPECT_EQ(imported.run.errors.find("depend on"), std::string::npos) << imported.run.errors;
    }
    {
        // The key number (69 here, the zone's only key) adds 4800 × 69 / 128 cents to the cutoff.
        Bank bank = sineWith({range(keyRange, 69, 69), gen(initialFilterFc, lowCutoff)}, {noVelocity, keyToCutoff});
        const Imported imported = importPreset(folder, writeBank(folder, write(bank)), "0:0");
        ASSERT_EQ(imported.run.exitCode, 0) << imported.run.errors;
        const double expected = panDb(0, true) + lowPassDbAt441(lowCutoff + 4800.0 * 69.0 / 128.0);
        EXPECT_NEAR(noteLevels(*imported.instrument, 69, 100).left - playerBaseDb(), expected, 0.5);
        EXPECT_EQ(imported.run.errors.find("depend on"), std::string::npos) << imported.run.errors;
        EXPECT_EQ(imported.run.errors.find("follow the key"), std::string::npos) << imported.run.errors;
    }
    {
        // Over the whole keyboard the same modulator makes the zone a zone a key, each at its own
        // key's level: nothing left to say.
        const Bank bank = sineWith({gen(initialFilterFc, lowCutoff)}, {noVelocity, keyToCutoff});
        const Imported imported = importPreset(folder, writeBank(folder, write(bank)), "0:0");
        ASSERT_EQ(imported.run.exitCode, 0) << imported.run.errors;
        EXPECT_EQ(imported.run.errors.find("follow the key"), std::string::npos) << imported.run.errors;
        EXPECT_EQ(imported.instrument->groupAt(0)->zoneCount(), 128);
        const double expected = panDb(0, true) + lowPassDbAt441(lowCutoff + 4800.0 * 69.0 / 128.0);
        EXPECT_NEAR(noteLevels(*imported.instrument, 69, 100).left - playerBaseDb(), expected, 0.5);
    }
}
