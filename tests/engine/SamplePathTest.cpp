#include "InstrumentFixture.h"
#include "instrument/QInstrument.h"
#include "platform/QPlatform.h"
#include "sound/QSamplePath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace
{
struct PathCase
{
    const char* sampleName;
    const char* instrumentPath;
    const char* expected;
};

const PathCase pathCases[] = {
    // Climbing folders from the instrument's folder; forward slashes read as separators.
    {"..\\..\\Samples\\Kick.wav", "C:\\Libs\\Drums\\Kit\\Kit.qse", "C:\\Libs\\Samples\\Kick.wav"},
    {"Samples/Kick.wav", "C:\\Libs\\Drums\\Kit\\Kit.qse", "C:\\Libs\\Drums\\Kit\\Samples\\Kick.wav"},
    {"Kick.wav", "C:\\Libs\\Kit.qse", "C:\\Libs\\Kick.wav"},
    {"../Kick.wav", "C:\\Libs\\Kit\\Kit.qse", "C:\\Libs\\Kick.wav"},
    // Drive letters, rooted names and empty names stand as they are, slashes included.
    {"D:\\x.wav", "C:\\Libs\\Drums\\Kit\\Kit.qse", "D:\\x.wav"},
    {"D:/x.wav", "C:\\Libs\\Kit.qse", "D:/x.wav"},
    {"\\Shared\\x.wav", "C:\\Libs\\Kit.qse", "\\Shared\\x.wav"},
    {"", "C:\\Libs\\Kit.qse", ""},
    // An instrument opened by a relative path leaves the name relative to the working folder.
    {"Samples\\Kick.wav", ".\\Kit.qse", "Samples\\Kick.wav"},
    // Every "..\" counts, wherever it stands; what follows the last one is kept.
    {"A\\..\\B\\..\\Kick.wav", "C:\\L1\\L2\\L3\\Kit.qse", "C:\\L1\\Kick.wav"},
    // More climbs than folders stop at the last separator left.
    {"..\\..\\..\\..\\Kick.wav", "C:\\Libs\\Kit.qse", "C:\\Kick.wav"},
    // An instrument path without any separator is the folder itself.
    {"Kick.wav", "Kit.qse", "Kit.qse\\Kick.wav"},
    // POSIX instrument paths arrive in stored form, '/' turned into '\'.
    {"..\\Samples\\Kick.wav", "\\home\\ann\\Libs\\Kit\\Kit.qse", "\\home\\ann\\Libs\\Samples\\Kick.wav"},
    {"Kick.wav", "\\Kit.qse", "\\Kick.wav"},
};
}  // namespace

TEST(SamplePath, ResolvesStoredNamesAgainstTheInstrumentPath)
{
    for (const PathCase& c : pathCases)
        EXPECT_EQ(resolveSamplePath(c.sampleName, c.instrumentPath), c.expected)
            << "name " << c.sampleName << " instrument " << c.instrumentPath;
}

#if !defined(_WIN32)
TEST(SamplePath, PosixResultOpensThroughTheNativePath)
{
    EXPECT_EQ(QPlatform::nativePath(resolveSamplePath("..\\Samples\\Kick.wav", "\\home\\ann\\Kit\\Kit.qse")),
              "/home/ann/Samples/Kick.wav");
}
#endif

namespace
{
namespace fs = std::filesystem;

std::string utf8(const fs::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// The instrument path in the stored form the loader resolves against: '\' separators.
std::string storedForm(std::string path)
{
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

const char* const flugel = "Fl\xC3\xBCgel";          // "Flügel"
const char* const klange = "Kl\xC3\xA4nge";          // "Klänge"
const char* const sample = "\xC3\xA9t\xC3\xA9.wav";  // "été.wav"

// A temporary library: <temp>/Flügel/Kit.qse's folder, with Klänge/été.wav below it.
struct NonAsciiLibrary
{
    NonAsciiLibrary()
    {
        fs::create_directories(folder.path() / fs::u8path(flugel) / fs::u8path(klange));
        const auto bytes = wavfixture::buildWav(instrumentfixture::ramp(64, 100));
        std::FILE* file = QPlatform::openFile(utf8(wavPath()), "wb");
        if (file != nullptr)
        {
            std::fwrite(bytes.data(), 1, bytes.size(), file);
            std::fclose(file);
        }
    }
    fs::path instrumentPath() const { return folder.path() / fs::u8path(flugel) / "Kit.qse"; }
    fs::path wavPath() const { return folder.path() / fs::u8path(flugel) / fs::u8path(klange) / fs::u8path(sample); }

    wavfixture::TempFolder folder;
};
}  // namespace

// Stored names in every form the resolution rules allow reach the same file on this platform,
// through non-ASCII folders.
TEST(SamplePath, StoredNamesOpenThroughTheNativePath)
{
    NonAsciiLibrary library;
    ASSERT_TRUE(fs::is_regular_file(library.wavPath()));
    const std::string instrument = storedForm(utf8(library.instrumentPath()));
    const std::string below = std::string(klange) + "\\" + sample;
    std::vector<std::string> names = {
        below,
        std::string(klange) + "/" + sample,
        std::string("..\\") + flugel + "\\" + below,
    };
#if defined(_WIN32)
    // On Windows a stored name may be a whole path with its drive letter, taken as it stands.
    names.push_back(utf8(library.wavPath()));
    ASSERT_EQ(names.back()[1], ':');
#endif
    for (const std::string& name : names)
    {
        const std::string path = QPlatform::nativePath(resolveSamplePath(name, instrument));
        std::FILE* file = QPlatform::openFile(path, "rb");
        EXPECT_NE(file, nullptr) << "name " << name << " opened as " << path;
        if (file != nullptr)
            std::fclose(file);
    }
}

// An instrument that refers to its samples (not embedded) loads them from below its own
// non-ASCII folder, the stored name keeping its '\' separator.
TEST(SamplePath, ReferencedSamplesLoadFromNonAsciiFolders)
{
    NonAsciiLibrary library;
    QInstrumentDescription description;
    description.settings = instrumentfixture::wholeSoundSettings();
    QGroupDescription& group = description.groups.emplace_back();
    group.name = "G";
    group.zones.push_back(
        {std::string(klange) + "\\" + sample, utf8(library.wavPath()), instrumentfixture::wholeZone(64, 0, 127)});
    std::string error;
    ASSERT_TRUE(writeInstrument(description, utf8(library.instrumentPath()), false, error)) << error;

    QInstrument instrument;
    ASSERT_TRUE(instrument.loadFile(utf8(library.instrumentPath())));
    ASSERT_EQ(instrument.groupCount(), 1);
    ASSERT_EQ(instrument.groupAt(0)->zoneCount(), 1);
    EXPECT_TRUE(instrument.groupAt(0)->zoneAt(0)->loaded);
    EXPECT_GE(instrument.groupAt(0)->zoneAt(0)->framesHeld(), 64);
}
