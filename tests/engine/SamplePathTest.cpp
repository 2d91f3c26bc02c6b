#include "QPlatform.h"
#include "QSamplePath.h"

#include <gtest/gtest.h>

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
} // namespace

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
