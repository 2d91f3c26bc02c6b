/*
 * Writes small instruments into a temporary folder and compares the resulting files byte by byte.
 * The three tests share one description builder and then vary the storage format, the damage done
 * to the description, or the target path. The format test builds the expected bytes by hand in the
 * same order as the writer, so a field that is moved, resized or added makes it fail. The failure
 * test reads both the old target and the folder listing, since a refused write may neither alter
 * the target nor leave another file behind.
 */
#include "InstrumentFixture.h"
#include "format/QInstrumentWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <tuple>

using namespace instrumentfixture;
using wavfixture::TempFolder;

namespace
{
// Both zones carry the same sample name and path, so that an embedding write has a repeated sample
// whose data should be stored once. The 3 given to wholeZone matches the three-frame ramps that
// the callers write to wavPath.
QInstrumentDescription twoZonesOfOneSample(const std::string& wavPath, bool sixteenBit)
{
    QInstrumentDescription description;
    description.name = "Writer";
    description.company = "Maker";
    description.settings = wholeSoundSettings(sixteenBit);
    description.auxText = "aux";
    description.image = {7, 8, 9};
    description.layout = "<panel/>";
    QGroupSettings groupSettings;
    groupSettings.active = 1;
    description.groups.push_back(
        {"Group",
         groupSettings,
         {{"Sub\\a.wav", wavPath, wholeZone(3, 0, 10)}, {"Sub\\a.wav", wavPath, wholeZone(3, 11, 20)}}});
    return description;
}

// Every file in the folder, for checking that nothing was left behind.
std::vector<std::string> filesIn(const std::filesystem::path& folder)
{
    // The order of a directory iteration is unspecified, so the names are sorted before they are
    // compared with a fixed list.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}
}  // namespace

TEST(InstrumentWriter, WritesTheFieldsInFileOrder)
{
    struct Case
    {
        const char* label;
        bool embed;
        bool sixteenBit;
    };
    const Case cases[] = {{"referencing", false, true}, {"embedded 16-bit", true, true}, {"embedded f32", true, false}};
    TempFolder folder;
    // Three frames of two channels starting at 100; the loop that builds the expected samples
    // below relies on exactly these values.
    const std::string wav = folder.write("a.wav", ramp(3, 100, 2));
    for (const Case& c : cases)
    {
        const QInstrumentDescription description = twoZonesOfOneSample(wav, c.sixteenBit);
        const std::string path = folder.file("written.qse").string();
        std::string error;
        ASSERT_TRUE(writeInstrument(description, path, c.embed, error)) << error;

        RawInstrument expected;
        expected.text("QSE ").i32(200).value(static_cast<uint8_t>(c.embed ? 1 : 0)).string("Writer").string("Maker");
        // The 3 is the length of the image, and its bytes 7, 8 and 9 follow directly.
        expected.value(description.settings).string("aux").i32(3).text("\x07\x08\x09").string("<panel/>").i32(0).i32(1);
        expected.group("Group", 2, description.groups[0].settings).string("Sub\\a.wav");
        if (c.embed)
        {
            // The stored sound follows the first zone naming it, in the storage type of the settings.
            expected.soundHeader(c.sixteenBit ? 2 : 4, 2, 3);
            for (int frame = 0; frame < 3; ++frame)
                for (int channel = 0; channel < 2; ++channel)
                {
                    // Samples are interleaved by frame: 100, 1100, 101, 1101, 102, 1102. In float
                    // storage each is divided by 32768, a power of two, so the result is exact and
                    // can be compared as bytes.
                    const auto sample = static_cast<int16_t>(100 + frame + 1000 * channel);
                    if (c.sixteenBit)
                        expected.value(sample);
                    else
                        expected.value(sample / 32768.0f);
                }
        }
        // The second zone repeats the sample name, but no sound follows it even when embedding.
        expected.value(description.groups[0].zones[0].settings)
            .string("Sub\\a.wav")
            .value(description.groups[0].zones[1].settings);
        EXPECT_EQ(readBytes(path), expected.bytes) << c.label;
    }
}

TEST(InstrumentWriter, AFailedWriteLeavesTheTargetAsItWas)
{
    TempFolder folder;
    const std::string wav = folder.write("a.wav", ramp(3, 0));
    // Each row holds a label, the damage to apply and a text that the error must contain. The
    // group name is built with an explicit length of 3, since a plain literal would end at the
    // zero byte.
    const std::vector<std::tuple<const char*, std::function<void(QInstrumentDescription&)>, const char*>> failures = {
        {"sample missing when embedding",
         [&](QInstrumentDescription& d) { d.groups[0].zones[1].samplePath = wav + ".gone"; }, "Sub\\b.wav"},
        {"name over its limit", [](QInstrumentDescription& d) { d.name.assign(1025, 'n'); }, "instrument name"},
        {"zero byte in a group name", [](QInstrumentDescription& d) { d.groups[0].name = std::string("G\0H", 3); },
         "group name"},
        {"sample name over its limit",
         [](QInstrumentDescription& d) { d.groups[0].zones[0].sampleName.assign(2000, 's'); }, "sample name"},
    };
    const std::string target = folder.file("target.qse").string();
    const Bytes previous = {'o', 'l', 'd'};
    for (const auto& [label, damage, mentioned] : failures)
    {
        // The description is rebuilt for each case, so one case's damage does not carry over into
        // the next.
        QInstrumentDescription description = twoZonesOfOneSample(wav, true);
        // Zones naming one sample store the first one's data; a second sample name must fail.
        description.groups[0].zones[1].sampleName = "Sub\\b.wav";
        damage(description);
        std::string error;
        EXPECT_FALSE(writeInstrument(description, folder.file("fresh.qse").string(), true, error)) << label;
        folder.write("target.qse", previous);
        // Emptied so that the message checked below can only come from the write to the existing
        // target.
        error.clear();
        EXPECT_FALSE(writeInstrument(description, target, true, error)) << label;
        EXPECT_NE(error.find(mentioned), std::string::npos) << label << ": " << error;
        EXPECT_EQ(readBytes(target), previous) << label;
        // The listing has no fresh.qse, so the failed write to a new path created nothing, and no
        // helper file remains from either attempt.
        EXPECT_EQ(filesIn(folder.path()), (std::vector<std::string>{"a.wav", "target.qse"})) << label;
    }
}

TEST(InstrumentWriter, ReplacesAnExistingFileAndReportsAnUnwritableFolder)
{
    TempFolder folder;
    const std::string wav = folder.write("a.wav", ramp(3, 0));
    const std::string target = folder.write("target.qse", Bytes{'o', 'l', 'd'});
    std::string error;
    ASSERT_TRUE(writeInstrument(twoZonesOfOneSample(wav, true), target, false, error)) << error;
    const Bytes written = readBytes(target);
    // Stops the test before begin() + 4 could run past the end of a shorter file.
    ASSERT_GE(written.size(), 4u);
    EXPECT_EQ(Bytes(written.begin(), written.begin() + 4), (Bytes{'Q', 'S', 'E', ' '}));

    // The parent folders do not exist, and the writer is expected to fail with a message instead
    // of creating them.
    EXPECT_FALSE(
        writeInstrument(twoZonesOfOneSample(wav, true), folder.file("no/such/folder.qse").string(), false, error));
    EXPECT_FALSE(error.empty());
}
