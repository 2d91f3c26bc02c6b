#include "QPlatform.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace fs = std::filesystem;

TEST(Platform, OpensUtf8Paths)
{
    const fs::path folder = fs::temp_directory_path() / "tessaline-platform-test";
    fs::create_directories(folder);
    const std::string utf8Name = "\xC3\xA9t\xC3\xA9 \xE2\x99\xAA.wav";  // "été ♪.wav"
    const fs::path file = folder / fs::u8path(utf8Name);
    std::ofstream(file) << "data";

    std::FILE* handle = QPlatform::openFile((folder / "").string() + utf8Name, "rb");
    ASSERT_NE(handle, nullptr);
    char buffer[4] = {};
    EXPECT_EQ(std::fread(buffer, 1, 4, handle), 4u);
    std::fclose(handle);
    EXPECT_EQ(QPlatform::openFile((folder / "missing.wav").string(), "rb"), nullptr);
    EXPECT_EQ(QPlatform::openFile("", "rb"), nullptr);
    fs::remove_all(folder);
}

TEST(Platform, StoredSeparatorsBecomeNative)
{
#if defined(_WIN32)
    EXPECT_EQ(QPlatform::nativePath("Samples\\Kick.wav"), "Samples\\Kick.wav");
#else
    EXPECT_EQ(QPlatform::nativePath("..\\Samples\\Kick.wav"), "../Samples/Kick.wav");
    EXPECT_EQ(QPlatform::nativePath("/already/native"), "/already/native");
#endif
}

TEST(Platform, ModulePathNamesAnExistingFile)
{
    const std::string path = QPlatform::modulePath();
    ASSERT_FALSE(path.empty());
    EXPECT_TRUE(fs::is_regular_file(fs::u8path(path))) << path;
}

TEST(Platform, OpenFileLimitCanBeRaisedModestly)
{
    EXPECT_TRUE(QPlatform::raiseOpenFileLimit(256));
    EXPECT_FALSE(QPlatform::raiseOpenFileLimit(std::numeric_limits<int>::max()));
}

TEST(Platform, ClockMovesForward)
{
    const double before = QPlatform::nowMilliseconds();
    const double after = QPlatform::nowMilliseconds();
    EXPECT_GE(after, before);
}

#if defined(__x86_64__) || defined(__i386__)
TEST(Platform, DenormalGuardFlushesAndRestores)
{
    const unsigned int original = _mm_getcsr();
    volatile float tiny = std::numeric_limits<float>::min();
    {
        QPlatform::ScopedDenormalsOff guard;
        EXPECT_EQ(_mm_getcsr() & 0x8040u, 0x8040u);
        EXPECT_EQ(tiny * 0.5f, 0.0f);
    }
    EXPECT_EQ(_mm_getcsr(), original);
    EXPECT_NE(tiny * 0.5f, 0.0f);

    QPlatform::setFlushDenormals();
    EXPECT_EQ(_mm_getcsr() & 0x8040u, 0x8040u);
    _mm_setcsr(original);
}
#endif
