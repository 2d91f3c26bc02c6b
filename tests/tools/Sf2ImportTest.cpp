// qse-build --from-sf2 run as a person would: banks written by the fixture, instruments read back
// by loading them, warnings and errors read from stderr.
#include "Sf2ImportSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <sys/wait.h>

using namespace sf2fixture;
namespace fs = std::filesystem;

namespace
{
using namespace sf2importtest;

const std::vector<int16_t> sine = sinePoints(4410, 100.0);

// One preset per mapping case, each playing its own instrument.
Bank mappingBank()
{
    Bank bank;
    bank.samples = {
        {"Sine", sine, 400, 4000, 44100, 69, -7},
        {"Left", sine, 400, 4000, 44100, 60, 0, 2, 4},
        {"Right", sine, 400, 4000, 44100, 60, 0, 1, 2},
        {"ShortRight", sinePoints(4000, 100.0), 400, 3000, 44100, 60, 0, 4, 2},
        {"LongLeft", sine, 400, 4000, 44100, 60, 0, 3, 4},
        {"Plain", sinePoints(2000, 100.0), 0, 0, 44100, 60},
        {"LooseLeft", sine, 400, 4000, 44100, 60, 0, 0, 4},  // halves of a pair whose links are 0
        {"LooseRight", sine, 400, 4000, 44100, 60, 0, 0, 2},
    };
    const auto one = [](std::vector<Generator> generators) { return Zone{std::move(generators), {}}; };
    bank.instruments = {
        {"Ranges",
         {one({range(keyRange, 60, 100), range(velRange, 50, 127), gen(sampleID, 0)}),
          one({range(keyRange, 0, 10), gen(sampleID, 0)})}},
        {"Tuning",
         {one({gen(coarseTune, 2), gen(fineTune, 10)}),
          one({gen(overridingRootKey, 50), gen(sampleModes, 1), gen(sampleID, 0)}),
          one({range(keyRange, 0, 1), gen(scaleTuning, 0), gen(sampleID, 5)}),
          one({range(keyRange, 64, 64), gen(scaleTuning, 50), gen(sampleID, 5)}),
          one({range(keyRange, 66, 67), gen(scaleTuning, 50), gen(sampleID, 5)})}},
        {"Loops",
         {one({gen(startAddrsOffset, 5), gen(endAddrsOffset, -50), gen(startloopAddrsOffset, 10),
               gen(endloopAddrsOffset, -20), gen(sampleModes, 1), gen(sampleID, 0)}),
          one({gen(startAddrsOffset, -1000), gen(endAddrsCoarseOffset, 5), gen(sampleModes, 3), gen(sampleID, 0)}),
          one({gen(sampleModes, 0), gen(sampleID, 0)})}},
        {"Levels",
         {one({gen(initialAttenuation, 100)}), one({gen(pan, 250), gen(exclusiveClass, 3), gen(sampleID, 0)})}},
        {"Stereo",
         {one({gen(pan, -500), gen(sampleModes, 1), gen(sampleID, 1)}),
          one({gen(pan, 500), gen(sampleModes, 1), gen(sampleID, 2)})}},
        {"Split", {one({gen(sampleID, 4)}), one({gen(sampleID, 3)})}},
        {"Ignored",
         {{{gen(modLfoToPitch, 50), gen(chorusEffectsSend, 200), gen(holdVolEnv, 0), gen(sampleID, 0)},
           {{0x0081, 8, 1200, 0, 0}}}}},  // mod wheel to filter cutoff: no default modulator
        {"Loose",
         {one({gen(pan, -500), gen(exclusiveClass, 2), gen(sampleModes, 1), gen(sampleID, 6)}),
          one({gen(pan, 500), gen(exclusiveClass, 2), gen(sampleModes, 1), gen(sampleID, 7)})}},
        {"Layered", {one({gen(exclusiveClass, 4), gen(sampleID, 0)}), one({gen(exclusiveClass, 4), gen(sampleID, 5)})}},
    };
    bank.presets = {
        {"Ranges", 0, 0, {one({range(keyRange, 40, 80), range(velRange, 10, 100), gen(instrument, 0)})}},
        {"Tuning", 1, 0, {one({gen(coarseTune, -1), gen(fineTune, 5)}), one({gen(instrument, 1)})}},
        {"Loops", 2, 0, {one({gen(instrument, 2)})}},
        {"Levels", 3, 0, {one({gen(initialAttenuation, 50), gen(pan, -100), gen(instrument, 3)})}},
        {"Stereo", 4, 0, {one({gen(instrument, 4)})}},
        {"Split", 5, 0, {one({gen(instrument, 5)})}},
        {"Ignored", 6, 0, {one({gen(instrument, 6)})}},
        {"Loose", 7, 0, {one({gen(instrument, 7)})}},
        {"Layered", 8, 0, {one({gen(instrument, 8)})}},
    };
    return bank;
}

std::string zoneText(const QZoneSettings& z)
{
    std::ostringstream text;
    text << "keys " << z.keyLow << "-" << z.keyHigh << " vel " << z.velocityLow << "-" << z.velocityHigh << " root "
         << z.rootKey << " tune " << z.tune << " fixed " << z.fixedPitch << " frames " << z.start << "-" << z.end
         << " loop " << static_cast<int>(z.loopMode) << " " << z.loopStart << "-" << z.loopEnd << " pan " << z.pan
         << " exclusive " << z.exclusiveGroup;
    return text.str();
}

// The player pans a voice with constant power, sin and cos of its position; a zone here keeps the
// louder side at full level and lowers the other linearly, so its pan is the ratio of the two.
std::string panFor(double units)
{
    const double left = std::sin((500.0 - units) / 1000.0 * M_PI / 2.0);
    const double right = std::sin((500.0 + units) / 1000.0 * M_PI / 2.0);
    std::ostringstream text;
    text << static_cast<float>(right < left ? right / left - 1.0 : 1.0 - left / right);
    return text.str();
}
}  // namespace

TEST(Sf2Import, MapsEachGeneratorOntoTheZones)
{
    wavfixture::TempFolder folder;
    const fs::path bank = writeBank(folder, write(mappingBank()));
    struct Case
    {
        std::string preset;
        std::vector<std::string> zones;  // zoneText of each zone, in order
        std::vector<int> channels;
        const char* warning;  // a text the warning line holds, or nullptr for no warning
    };
    // Offsets: the Sine sample has 4410 frames looped over 400-4000; its zone end is the last
    // frame played (4409 without offsets).
    const Case cases[] = {
        {"0:0",
         {"keys 60-80 vel 50-100 root 69 tune -7 fixed 0 frames 0-4409 loop 0 400-4000 pan 0 exclusive 0"},
         {1},
         nullptr},
        {"0:1",
         {"keys 0-127 vel 0-127 root 50 tune 108 fixed 0 frames 0-4409 loop 2 400-4000 pan 0 exclusive 0",
          "keys 0-1 vel 0-127 root 60 tune 115 fixed 1 frames 0-1999 loop 0 0-1999 pan 0 exclusive 0",
          // Half a semitone per key on its single key 64, four keys above its root 60: 115 - 200.
          "keys 64-64 vel 0-127 root 60 tune -85 fixed 0 frames 0-1999 loop 0 0-1999 pan 0 exclusive 0",
          // Over a range of keys it becomes a zone a key, each tuned as the single key above.
          "keys 66-66 vel 0-127 root 60 tune -185 fixed 0 frames 0-1999 loop 0 0-1999 pan 0 exclusive 0",
          "keys 67-67 vel 0-127 root 60 tune -235 fixed 0 frames 0-1999 loop 0 0-1999 pan 0 exclusive 0"},
         {1, 1, 1, 1, 1},
         nullptr},
        {"0:2",
         {"keys 0-127 vel 0-127 root 69 tune -7 fixed 0 frames 5-4359 loop 2 410-3980 pan 0 exclusive 0",
          "keys 0-127 vel 0-127 root 69 tune -7 fixed 0 frames 0-4409 loop 2 400-4000 pan 0 exclusive 0",
          "keys 0-127 vel 0-127 root 69 tune -7 fixed 0 frames 0-4409 loop 0 400-4000 pan 0 exclusive 0"},
         {1, 1, 1},
         "approximated: sampleModes 3"},
        // Pans add (250 - 100 of 500). Levels have a test of their own.
        {"0:3",
         {"keys 0-127 vel 0-127 root 69 tune -7 fixed 0 frames 0-4409 loop 0 400-4000 pan " + panFor(150)
          + " exclusive 3"},
         {1},
         nullptr},
        {"0:4",
         {"keys 0-127 vel 0-127 root 60 tune 0 fixed 0 frames 0-4409 loop 2 400-4000 pan 0 exclusive 0"},
         {2},
         nullptr},
        {"0:5",
         {"keys 0-127 vel 0-127 root 60 tune 0 fixed 0 frames 0-4409 loop 0 400-4000 pan -1 exclusive 0",
          "keys 0-127 vel 0-127 root 60 tune 0 fixed 0 frames 0-3999 loop 0 400-3000 pan 1 exclusive 0"},
         {1, 1},
         "stereo pairs"},
        {"0:6",
         {"keys 0-127 vel 0-127 root 69 tune -7 fixed 0 frames 0-4409 loop 0 400-4000 pan 0 exclusive 0"},
         {1},
         "preset 'Ignored' (0:6): ignored: modLfoToPitch, chorusEffectsSend, modulators\n"},
        // Unlinked halves of one length and rate over the same ranges are a pair all the same: as
        // two zones in one exclusive class, the second would stop the first.
        {"0:7",
         {"keys 0-127 vel 0-127 root 60 tune 0 fixed 0 frames 0-4409 loop 2 400-4000 pan 0 exclusive 2"},
         {2},
         nullptr},
        // Two sounds of one note in one exclusive class: here the second stops the first.
        {"0:8",
         {"keys 0-127 vel 0-127 root 69 tune -7 fixed 0 frames 0-4409 loop 0 400-4000 pan 0 exclusive 4",
          "keys 0-127 vel 0-127 root 60 tune 0 fixed 0 frames 0-1999 loop 0 0-1999 pan 0 exclusive 4"},
         {1, 1},
         "approximated: zones of one exclusiveClass that sound together (each note keeps only the last)"},
    };
    for (const Case& c : cases)
    {
        const Imported imported = importPreset(folder, bank, c.preset);
        ASSERT_EQ(imported.run.exitCode, 0) << c.preset << ": " << imported.run.errors;
        ASSERT_EQ(imported.description.groups.size(), 1u) << c.preset;
        const auto& zones = imported.description.groups[0].zones;
        ASSERT_EQ(zones.size(), c.zones.size()) << c.preset;
        for (size_t z = 0; z < zones.size(); ++z)
        {
            EXPECT_EQ(zoneText(zones[z].settings), c.zones[z]) << c.preset << " zone " << z;
            EXPECT_EQ(imported.channelsOf(static_cast<int>(z)), c.channels[z]) << c.preset << " zone " << z;
        }
        if (c.warning == nullptr)
            EXPECT_EQ(imported.run.errors, "") << c.preset;
        else
            EXPECT_NE(imported.run.errors.find(c.warning), std::string::npos)
                << c.preset << ": " << imported.run.errors;
    }
}

namespace
{
// Renders key 69 at full velocity for `seconds`, releasing it after `holdSeconds`; answers the
// level in dB of each 400-frame window (four periods of the 441 Hz sine, so a steady tone gives a
// steady level).
std::vector<double> windowLevels(QInstrument& instrument, double holdSeconds, double seconds)
{
    constexpr int rate = 44100, window = 400;
    instrument.setSampleRate(rate);
    instrument.queueMidi(0x90, 0, 69, 127, 0);
    std::vector<float> left(window), right(window);
    float* outputs[] = {left.data(), right.data()};
    std::vector<double> levels;
    const int released = static_cast<int>(holdSeconds * rate / window);
    for (int w = 0; w < static_cast<int>(seconds * rate / window); ++w)
    {
        if (w == released)
            instrument.queueMidi(0x80, 0, 69, 0, 0);
        instrument.render(outputs, 2, window);
        double sum = 0.0;
        for (float s : left)
            sum += static_cast<double>(s) * s;
        levels.push_back(10.0 * std::log10(std::max(sum / window, 1e-30)));
    }
    return levels;
}

// The window centred nearest the time.
double levelAt(const std::vector<double>& levels, double seconds)
{
    return levels.at(static_cast<size_t>(std::lround(std::max(0.0, seconds * 44100 / 400 - 0.5))));
}
}  // namespace

TEST(Sf2Import, EnvelopesFollowTheBanksLevelsInDecibels)
{
    // Timecents: 0 is one second, -3986 is 0.1 s.
    struct Case
    {
        const char* label;
        std::vector<Generator> envelope;
        double holdSeconds;
        std::vector<std::array<double, 3>> checks;  // seconds, expected dB below full level, tolerance dB
    };
    const Case cases[] = {
        // Attack of 0.1 s: the bank's straight line in amplitude is -6 dB halfway; ours meets it
        // there, is 1.5 dB below it when the bank reaches full level, and is full by 0.14 s.
        {"attack",
         {gen(attackVolEnv, -3986)},
         1.0,
         {{0.05, -6.0, 0.5}, {0.1, -1.5, 0.5}, {0.145, 0.0, 0.3}, {0.3, 0.0, 0.3}}},
        // Decay toward silence: the bank falls 96 dB a second; ours is the same straight line in
        // dB. 0.5 dB covers the window's averaging of a 96 dB/s slope (under 0.1 dB) and the
        // sustain floor's pull at -100 dB.
        {"decay to silence",
         {gen(decayVolEnv, 0), gen(sustainVolEnv, 1000)},
         2.0,
         {{0.125, -12.0, 0.5}, {0.25, -24.0, 0.5}, {0.5, -48.0, 0.5}}},
        // Decay to -12 dB: the bank reaches it after 0.125 s with a corner, ours gradually (the
        // derivation's equal areas put ours 0.8 dB above at half way and 1.8 dB at the corner).
        {"decay to a sustain",
         {gen(decayVolEnv, 0), gen(sustainVolEnv, 120)},
         2.0,
         {{0.0625, -6.0, 1.2}, {0.125, -12.0, 2.2}, {0.5, -12.0, 0.3}, {1.5, -12.0, 0.3}}},
    };
    wavfixture::TempFolder folder;
    for (const Case& c : cases)
    {
        Bank bank = oneSineBank();
        auto& generators = bank.instruments[0].zones[0].generators;
        generators.insert(generators.begin(), c.envelope.begin(), c.envelope.end());
        const Imported imported = importPreset(folder, writeBank(folder, write(bank)), "0:0");
        ASSERT_EQ(imported.run.exitCode, 0) << c.label << ": " << imported.run.errors;
        Imported reference = importPreset(folder, writeBank(folder, write(oneSineBank()), "plain.sf2"), "0:0");
        const double full = levelAt(windowLevels(*reference.instrument, 1.0, 0.5), 0.2);
        const auto levels = windowLevels(*imported.instrument, c.holdSeconds, c.holdSeconds);
        for (const auto& [seconds, expected, tolerance] : c.checks)
            EXPECT_NEAR(levelAt(levels, seconds) - full, expected, tolerance) << c.label << " at " << seconds << " s";
    }
}

TEST(Sf2Import, EnvelopeTimesThatVelocityDrivesBecomeVelocityBands)
{
    // A one-second attack that velocity shortens by up to two octaves (2400 timecents at full
    // velocity): bands of velocity, each within 7% of the attack the bank gives it, and the modulator
    // no longer reported as ignored.
    wavfixture::TempFolder folder;
    Bank bank = oneSineBank();
    auto& zone = bank.instruments[0].zones[0];
    zone.generators.insert(zone.generators.begin(), gen(attackVolEnv, 0));
    zone.modulators = {{0x0002, attackVolEnv, -2400, 0, 0}};
    const Imported imported = importPreset(folder, writeBank(folder, write(bank)), "0:0");
    ASSERT_EQ(imported.run.exitCode, 0) << imported.run.errors;
    EXPECT_EQ(imported.run.errors.find("modulators"), std::string::npos) << imported.run.errors;
    const auto& zones = imported.description.groups[0].zones;
    ASSERT_GT(zones.size(), 10u);
    const auto attackAt = [&](int velocity)
    {
        for (const auto& z : zones)
            if (z.settings.velocityLow <= velocity && velocity <= z.settings.velocityHigh)
                return static_cast<double>(z.settings.attack);
        return -1.0;
    };
    for (const int velocity : {1, 40, 64, 100, 127})
    {
        const double bank = 1000.0 * std::exp2(-2400.0 * velocity / 128.0 / 1200.0);
        // (An attack here takes 1.33 times the bank's: see the envelope test above.)
        EXPECT_NEAR(attackAt(velocity) / 1.33, bank, bank * 0.08) << "velocity " << velocity;
    }
}

TEST(Sf2Import, ReleaseReachesMinus20DecibelsWhenTheBanksDoes)
{
    // Release of one second: the bank falls 96 dB a second, so it is 20 dB down after 20/96 s.
    // Ours falls along a curve that is above -20 dB at 90% of that time and below it at 110%
    // (10% is 21 ms, several windows); halfway it lies no more than 3.5 dB above the bank's -10 dB,
    // and it is silent a little after the bank's -24 dB.
    wavfixture::TempFolder folder;
    Bank bank = oneSineBank();
    auto& generators = bank.instruments[0].zones[0].generators;
    generators.insert(generators.begin(), gen(releaseVolEnv, 0));
    const Imported imported = importPreset(folder, writeBank(folder, write(bank)), "0:0");
    ASSERT_EQ(imported.run.exitCode, 0) << imported.run.errors;
    const double hold = 0.5, t20 = 20.0 / 96.0;
    const auto levels = windowLevels(*imported.instrument, hold, 1.5);
    const double full = levelAt(levels, 0.4);
    EXPECT_GT(levelAt(levels, hold + 0.9 * t20) - full, -20.0);
    EXPECT_LT(levelAt(levels, hold + 1.1 * t20) - full, -20.0);
    EXPECT_NEAR(levelAt(levels, hold + 0.5 * t20) - full, -10.0 + 1.75, 1.75);
    EXPECT_LT(levelAt(levels, hold + 28.0 / 96.0) - full, -60.0);
}

TEST(Sf2Import, DamagedBanksFailNamingTheChunkAndLeaveNothing)
{
    const auto setU16 = [](Bytes& body, size_t at, uint16_t value)
    {
        body.at(at) = static_cast<uint8_t>(value);
        body.at(at + 1) = static_cast<uint8_t>(value >> 8);
    };
    struct Case
    {
        const char* label;
        Hook damage;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"not a bank",
         [](const std::string& path, Bytes& b)
         {
             if (path == "RIFF")
                 b[8] = 'X';
         },
         "not a SoundFont 2 file"},
        {"truncated",
         [](const std::string& path, Bytes& b)
         {
             if (path == "RIFF")
                 b.resize(b.size() - 100);
         },
         "RIFF: size"},
        {"pgen of 13 bytes",
         [](const std::string& path, Bytes& b)
         {
             if (path == "pdta/pgen")
                 b.resize(13);
         },
         "pdta/pgen: size 13 is not a multiple of 4"},
        {"no shdr",
         [](const std::string& path, Bytes& b)
         {
             if (path == "pdta/shdr")
                 b.clear();
         },
         "pdta/shdr: no records"},
        {"shdr past smpl",
         [&](const std::string& path, Bytes& b)
         {
             if (path == "pdta/shdr")
                 setU16(b, 24 + 2, 9);
         },
         "pdta/shdr: sample 'Sine' (0): points 0 to"},
        {"sample index beyond shdr",
         [&](const std::string& path, Bytes& b)
         {
             if (path == "pdta/igen")
                 setU16(b, 6, 7);
         },
         "pdta/igen: sample index 7"},
        {"instrument index beyond inst",
         [&](const std::string& path, Bytes& b)
         {
             if (path == "pdta/pgen")
                 setU16(b, 2, 3);
         },
         "pdta/pgen: instrument index 3"},
        {"bag index beyond pbag",
         [&](const std::string& path, Bytes& b)
         {
             if (path == "pdta/phdr")
                 setU16(b, 38 + 24, 40);
         },
         "pdta/phdr: bag index 40"},
        {"decreasing bags",
         [&](const std::string& path, Bytes& b)
         {
             if (path == "pdta/ibag")
                 setU16(b, 4, 0), setU16(b, 0, 1);
         },
         "pdta/ibag"},
        {"inst bag beyond ibag",
         [&](const std::string& path, Bytes& b)
         {
             if (path == "pdta/inst")
                 setU16(b, 22 + 20, 9);
         },
         "pdta/inst: bag index 9"},
        {"generators beyond pgen",
         [&](const std::string& path, Bytes& b)
         {
             if (path == "pdta/pbag")
                 setU16(b, 4, 50);
         },
         "pdta/pbag"},
        {"sm24 of the wrong size",
         [](const std::string& path, Bytes& b)
         {
             if (path == "sdta/sm24")
                 b.resize(b.size() + 2);
         },
         "sdta/sm24: size"},
        {"version 4",
         [&](const std::string& path, Bytes& b)
         {
             if (path == "INFO/ifil")
                 setU16(b, 0, 4);
         },
         "INFO/ifil: version 4.4 is not a SoundFont 2 or 3 bank"},
        {"ibag of one byte",
         [](const std::string& path, Bytes& b)
         {
             if (path == "pdta/ibag")
                 b = {'x'};
         },
         "pdta/ibag: size 1 is not a multiple of 4"},
        {"igen missing",
         [](const std::string& path, Bytes& b)
         {
             if (path == "RIFF")
                 for (auto at = b.begin(); b.end() - at >= 4; ++at)
                     if (std::equal(at, at + 4, "igen"))
                         *at = 'x';
         },
         "pdta/igen: missing"},
    };
    wavfixture::TempFolder folder;
    for (const Case& c : cases)
    {
        Bank bank = oneSineBank();
        bank.with24Bit = std::string(c.label).find("sm24") != std::string::npos;
        expectImportFailsLeavingNothing(folder, writeBank(folder, write(bank, c.damage), "BANK.sf2"), c.message,
                                        c.label);
    }
}

TEST(Sf2Import, AllPresetsBecomeSafelyNamedFilesOrNone)
{
    wavfixture::TempFolder folder;
    Bank bank = oneSineBank();
    const Zone plays = bank.presets[0].zones[0];
    bank.presets = {{"Keys/Pads", 0, 0, {plays}}, {"Piano", 1, 0, {plays}}, {"piano", 2, 0, {plays}},
                    {"CON", 3, 0, {plays}},       {" .. ", 4, 0, {plays}},  {"Bell?*", 0, 128, {plays}}};
    const fs::path out = folder.file("Bank");
    ASSERT_EQ(
        build("--from-sf2 " + quoted(writeBank(folder, write(bank))) + " --all -o " + quoted(out), folder).exitCode, 0);
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(out))
        names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"Keys_Pads.qse", "Piano (0-1).qse", "piano (0-2).qse", "_CON.qse",
                                            "Preset.qse", "Bell__.qse"}));
    QInstrument loaded;
    EXPECT_TRUE(loaded.loadFile((out / "Bell__.qse").string()));
    EXPECT_EQ(loaded.name(), "Bell?*");

    // A preset that fails after others were written: the folder keeps only what it held before.
    Bank huge = oneSineBank();
    huge.presets.push_back({"Huge", 1, 0, {}});
    huge.instruments.push_back({"Many", {}});
    for (int i = 0; i < 300; ++i)
    {
        huge.presets[1].zones.push_back({{gen(instrument, 1)}, {}});
        huge.instruments[1].zones.push_back({{gen(sampleID, 0)}, {}});
    }
    fs::create_directories(out);
    const BuildRun failed =
        build("--from-sf2 " + quoted(writeBank(folder, write(huge), "huge.sf2")) + " --all -o " + quoted(out), folder);
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_NE(failed.errors.find("'Huge' would need more than 65536 zones"), std::string::npos) << failed.errors;
    std::set<std::string> after;
    for (const auto& entry : fs::directory_iterator(out))
        after.insert(entry.path().filename().string());
    EXPECT_EQ(after, names);
}

TEST(Sf2Import, UsageErrorsExitWithTwo)
{
    wavfixture::TempFolder folder;
    const std::string bank = quoted(writeBank(folder, write(oneSineBank())));
    const std::string out = quoted(folder.file("x.qse"));
    for (const std::string& arguments : std::vector<std::string>{
             "--from-sf2 " + bank + " -o " + out, "--from-sf2 " + bank + " --all --preset 0:0 -o " + out,
             "--from-sf2 " + bank + " --preset 0-0 -o " + out, "--from-sf2 " + bank + " --preset 0:0",
             std::string("--from-sf2"), "--from-sf2 " + bank + " --preset 0:0 -o " + out + " --frobnicate"})
    {
        EXPECT_EQ(build(arguments, folder).exitCode, 2) << arguments;
        EXPECT_FALSE(fs::exists(folder.file("x.qse"))) << arguments;
    }
    const BuildRun missing = build("--from-sf2 " + bank + " --preset 0:9 -o " + out, folder);
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.errors.find("no preset 0:9"), std::string::npos) << missing.errors;
}
