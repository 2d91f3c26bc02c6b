// SoundFont 3 banks, whose samples are Ogg Vorbis streams: they import as their SoundFont 2 twins
// do, into 16-bit sounds, and a damaged stream stops the import naming its sample.
#include "OggVorbisDecoder.h"
#include "Sf2ImportSupport.h"
#include "VorbisFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace sf2fixture;
using namespace sf2importtest;

namespace
{
// A looped mono sine, an unlooped one at another rate, and a stereo pair, in one preset each.
Bank twinBank()
{
    Bank bank;
    const auto sine = sinePoints(4410, 100.0);
    // Order matters here: the instruments' sampleID generators and the stereo links refer to
    // samples by position. Left names sample 3 as its partner with type 4 (left in the SoundFont
    // format), and Right names sample 2 with type 2 (right).
    bank.samples = {
        {"Sine", sine, 400, 4000, 44100, 69, -7},
        {"Plain", sinePoints(3000, 73.5), 0, 0, 22050, 60},
        {"Left", sine, 400, 4000, 44100, 60, 0, 3, 4},
        {"Right", sine, 400, 4000, 44100, 60, 0, 2, 2},
    };
    // The offsets of the first zone move the start from 0 to 5 and the loop's end from 4000 to
    // 3980, so both banks must apply them in sample points, even where the stored data is
    // compressed bytes. In each zone sampleID stays last, as the format requires, and a key range
    // comes first.
    bank.instruments = {
        {"Looped",
         {{{gen(startAddrsOffset, 5), gen(endloopAddrsOffset, -20), gen(sampleModes, 1), gen(sampleID, 0)}, {}}}},
        {"Plain", {{{range(keyRange, 30, 90), gen(initialAttenuation, 50), gen(sampleID, 1)}, {}}}},
        {"Stereo",
         {{{gen(pan, -500), gen(sampleModes, 1), gen(sampleID, 2)}, {}},
          {{gen(pan, 500), gen(sampleModes, 1), gen(sampleID, 3)}, {}}}},
    };
    bank.presets = {{"Looped", 0, 0, {{{gen(instrument, 0)}, {}}}},
                    {"Plain", 1, 0, {{{gen(instrument, 1)}, {}}}},
                    {"Stereo", 2, 0, {{{gen(instrument, 2)}, {}}}}};
    return bank;
}

// Takes the bank by value, so the caller's own stays uncompressed and can be written as the twin.
// The points themselves are left alone; only the hook that encodes them is set.
Bank compressed(Bank bank)
{
    bank.compress = [](const std::vector<int16_t>& points, uint32_t rate)
    { return vorbisfixture::encode(points, rate); };
    return bank;
}

// The zone records without their volumes, which follow from the decoded sound (through the
// filter's estimate) and so may differ in the last hundredth of a dB.
QZoneSettings withoutVolume(QZoneSettings settings)
{
    settings.volume = 0.0f;
    return settings;
}
}  // namespace

// Imports each preset from both banks and holds the results against each other, so no expected
// zone values are spelled out here: the uncompressed import supplies them.
TEST(Sf3Import, CompressedBanksImportLikeTheirUncompressedTwinsInto16BitSounds)
{
    wavfixture::TempFolder folder;
    const Bank plain = twinBank();
    const fs::path sf2 = writeBank(folder, write(plain), "twin.sf2");
    const fs::path sf3 = writeBank(folder, write(compressed(plain)), "twin.sf3");
    for (const std::string preset : {"0:0", "0:1", "0:2"})
    {
        const Imported expected = importPreset(folder, sf2, preset);
        const Imported actual = importPreset(folder, sf3, preset);
        ASSERT_EQ(expected.run.exitCode, 0) << preset << ": " << expected.run.errors;
        ASSERT_EQ(actual.run.exitCode, 0) << preset << ": " << actual.run.errors;
        // Messages of a successful import count too: compression may neither add one nor lose one.
        EXPECT_EQ(actual.run.errors, expected.run.errors) << preset;
        const auto& zones = actual.description.groups.at(0).zones;
        const auto& twins = expected.description.groups.at(0).zones;
        // Has to stop the test on a mismatch, since the loop below indexes both lists with the
        // same z.
        ASSERT_EQ(zones.size(), twins.size()) << preset;
        // Compared byte for byte, so a field added to the record later is covered without a change
        // here.
        EXPECT_EQ(std::memcmp(&actual.description.settings, &expected.description.settings,
                              sizeof actual.description.settings),
                  0)
            << preset;
        for (size_t z = 0; z < zones.size(); ++z)
        {
            const QZoneSettings ours = withoutVolume(zones[z].settings), theirs = withoutVolume(twins[z].settings);
            EXPECT_EQ(std::memcmp(&ours, &theirs, sizeof ours), 0) << preset << " zone " << z;
            EXPECT_NEAR(zones[z].settings.volume, twins[z].settings.volume, 0.05) << preset << " zone " << z;

            // The decoded sound: 16-bit, as long as the original, and the same wave within the
            // codec's error (over 30 dB below the signal).
            const QZone& zone = *actual.instrument->groupAt(0)->zoneAt(static_cast<int>(z));
            const QZone& twin = *expected.instrument->groupAt(0)->zoneAt(static_cast<int>(z));
            EXPECT_EQ(zone.sound->bytesPerSample(), 2) << preset;
            EXPECT_EQ(zone.sound->channels(), twin.sound->channels()) << preset;
            ASSERT_EQ(zone.sound->frameCount(), twin.sound->frameCount()) << preset;
            // Guards the sample loop, which reads both sounds up to the twin's size.
            ASSERT_EQ(zone.samples16().size(), twin.samples16().size()) << preset;
            double signal = 0.0, error = 0.0;
            for (size_t i = 0; i < twin.samples16().size(); ++i)
            {
                signal += std::pow(twin.samples16()[i], 2.0);
                error += std::pow(zone.samples16()[i] - twin.samples16()[i], 2.0);
            }
            // Both sums are energies, hence 10 and not 20 times the logarithm: -30 dB lets the
            // error hold a thousandth of the signal's energy. Identical sounds give minus
            // infinity, which passes.
            EXPECT_LT(10.0 * std::log10(error / signal), -30.0) << preset << " zone " << z;
        }
    }
}

TEST(Sf3Import, DamagedCompressedSamplesStopTheImportNamingTheSample)
{
    struct Case
    {
        const char* label;
        Bank bank;
        Hook damage;
        const char* message;
    };
    // Cannot go through compressed(), whose hook encodes a single channel; the last argument makes
    // this stream a two-channel one.
    Bank stereoStream = oneSineBank();
    stereoStream.compress = [](const std::vector<int16_t>& points, uint32_t rate)
    { return vorbisfixture::encode(points, rate, 2); };
    const std::vector<Case> cases = {
        {"not a stream", compressed(oneSineBank()),
         [](const std::string& path, Bytes& b)
         {
             // The bank's only sample starts at byte 0 of the chunk, so this overwrites the first
             // letter of the "OggS" that opens an Ogg page.
             if (path == "sdta/smpl")
                 b[0] = 'X';
         },
         "sdta/smpl: sample 'Sine' (0): its compressed data cannot be used: it is not a whole Ogg Vorbis stream"},
        {"damaged inside", compressed(oneSineBank()),
         [](const std::string& path, Bytes& b)
         {
             // XOR with a nonzero value changes each of the 64 bytes whatever it held, while the
             // start of the stream stays intact.
             if (path == "sdta/smpl")
                 for (size_t i = b.size() / 2; i < b.size() / 2 + 64; ++i)
                     b[i] ^= 0x5A;
         },
         "sdta/smpl: sample 'Sine' (0): its compressed data cannot be used: "},
        {"cut short", compressed(oneSineBank()),
         [](const std::string& path, Bytes& b)
         {
             if (path == "pdta/shdr")  // the sample's end byte, halved
             {
                 // In a sample header the name takes 20 bytes and the start 4, so the end is at
                 // byte 24, little-endian. The fourth byte is left as it is, which suits ends
                 // below 16 MiB. An end of 5000 becomes 2500, written as C4 09 00.
                 const uint32_t end = b[24] | (b[25] << 8) | (b[26] << 16);
                 b[24] = static_cast<uint8_t>(end / 2);
                 b[25] = static_cast<uint8_t>((end / 2) >> 8);
                 b[26] = static_cast<uint8_t>((end / 2) >> 16);
             }
         },
         "sdta/smpl: sample 'Sine' (0): its compressed data cannot be used: "},
        {"two channels",
         stereoStream,
         {},
         "sdta/smpl: sample 'Sine' (0): its compressed data cannot be used: it has 2 channels"},
        {"past smpl", compressed(oneSineBank()),
         [](const std::string& path, Bytes& b)
         {
             // The sample header keeps its old end, which now lies beyond the chunk, so the
             // complaint names pdta/shdr and not the data.
             if (path == "sdta/smpl")
                 b.resize(b.size() - 10);
         },
         "pdta/shdr: sample 'Sine' (0): compressed data at bytes 0 to"},
        {"compressed in a SoundFont 2 bank", compressed(oneSineBank()),
         [](const std::string& path, Bytes& b)
         {
             // The low byte of the major version. The file is still called BANK.sf3, so the
             // version inside the bank has to decide, not the extension.
             if (path == "INFO/ifil")
                 b[0] = 2;
         },
         "pdta/shdr: sample 'Sine' (0) is compressed, which SoundFont 2 banks never are"},
    };
    wavfixture::TempFolder folder;
    for (const Case& c : cases)
    {
        expectImportFailsLeavingNothing(folder, writeBank(folder, write(c.bank, c.damage), "BANK.sf3"), c.message,
                                        c.label);
    }
}

TEST(Sf3Import, DecodingStopsAtTheFramesTheStreamsSizeAllows)
{
    const auto bytes = vorbisfixture::encode(sinePoints(44100, 100.0), 44100);
    std::vector<int16_t> frames;
    std::string error;
    ASSERT_TRUE(OggVorbisDecoder::decodeMono(bytes.data(), bytes.size(), 44100, frames, error)) << error;
    EXPECT_EQ(frames.size(), 44100u);
    // The fourth argument is the frame limit, not the rate. The call above shows that a stream of
    // exactly that many frames passes; one frame less must fail.
    EXPECT_FALSE(OggVorbisDecoder::decodeMono(bytes.data(), bytes.size(), 44099, frames, error));
    EXPECT_EQ(error, "it decodes to more than 44099 frames");
    // The vector still held the 44100 frames of the first call, so this shows that a failed decode
    // empties it.
    EXPECT_TRUE(frames.empty());
}
