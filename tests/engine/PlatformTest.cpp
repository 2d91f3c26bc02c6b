#include "platform/QPlatform.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <thread>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace fs = std::filesystem;

namespace
{
// A path as the engine takes it: UTF-8 text (path::string() would be the ANSI code page on
// Windows, which cannot hold every name).
std::string utf8(const fs::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}
}  // namespace

TEST(Platform, OpensUtf8Paths)
{
    // Non-ASCII in the folder as well as in the file name.
    const fs::path folder = fs::temp_directory_path() / "tessaline-platform-test" / fs::u8path("Fl\xC3\xBCgel");
    fs::create_directories(folder);
    const std::string utf8Name = "\xC3\xA9t\xC3\xA9 \xE2\x99\xAA.wav";  // "été ♪.wav"
    const fs::path file = folder / fs::u8path(utf8Name);
    std::ofstream(file) << "data";

    std::FILE* handle = QPlatform::openFile(utf8(folder / "") + utf8Name, "rb");
    ASSERT_NE(handle, nullptr);
    char buffer[4] = {};
    EXPECT_EQ(std::fread(buffer, 1, 4, handle), 4u);
    std::fclose(handle);
    EXPECT_EQ(QPlatform::openFile(utf8(folder / "missing.wav"), "rb"), nullptr);
    EXPECT_EQ(QPlatform::openFile("", "rb"), nullptr);

    // Written through the same call, read back by the standard library under its own name.
    std::FILE* written = QPlatform::openFile(utf8(folder / fs::u8path("\xE2\x99\xAA.txt")), "wb");
    ASSERT_NE(written, nullptr);
    EXPECT_GE(std::fputs("ok", written), 0);
    std::fclose(written);
    EXPECT_EQ(fs::file_size(folder / fs::u8path("\xE2\x99\xAA.txt")), 2u);
    fs::remove_all(folder.parent_path());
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
#if defined(_WIN32)
    // The plug-in finds its bundle and instrument folder by splitting this at '\'.
    EXPECT_EQ(path.find('/'), std::string::npos) << path;
    EXPECT_EQ(path.substr(1, 2), ":\\") << path;
#endif
}

TEST(Platform, OpenFileLimitCanBeRaisedModestly)
{
    EXPECT_TRUE(QPlatform::raiseOpenFileLimit(256));
    EXPECT_FALSE(QPlatform::raiseOpenFileLimit(std::numeric_limits<int>::max()));
}

// The plug-in asks for 2048 open streams at start-up; Windows' runtime allows 512 until asked.
TEST(Platform, RaisedLimitLetsManyStreamsStayOpen)
{
#if defined(_WIN32)
    ASSERT_TRUE(QPlatform::raiseOpenFileLimit(2048));
    EXPECT_GE(_getmaxstdio(), 2048);
#else
    if (!QPlatform::raiseOpenFileLimit(2048))
        GTEST_SKIP() << "the hard limit of open files is below 2048 here";
#endif
    const fs::path file = fs::temp_directory_path() / "tessaline-open-file-limit";
    std::ofstream(file) << "data";
    std::vector<std::FILE*> open;
    for (int i = 0; i < 1000; ++i)
        if (std::FILE* handle = QPlatform::openFile(utf8(file), "rb"))
            open.push_back(handle);
    EXPECT_EQ(open.size(), 1000u);
    for (std::FILE* handle : open)
        std::fclose(handle);
    fs::remove(file);
}

// A waiter is woken by every change announced to it: a ping-pong of many rounds would stop
// for good at the first wake-up lost.
TEST(Platform, AddressWaitsSeeEveryWake)
{
    constexpr int rounds = 20000;
    std::atomic<int> turn{0};  // even: this thread's turn, odd: the other's
    std::thread other(
        [&turn]
        {
            for (int round = 0; round < rounds; ++round)
            {
                for (int seen = turn.load(std::memory_order_acquire); seen != 2 * round + 1;
                     seen = turn.load(std::memory_order_acquire))
                    QPlatform::waitWhileEqual(turn, seen, std::memory_order_acquire);
                turn.store(2 * round + 2, std::memory_order_release);
                QPlatform::wakeWaiters(turn, false);
            }
        });
    for (int round = 0; round < rounds; ++round)
    {
        turn.store(2 * round + 1, std::memory_order_release);
        QPlatform::wakeWaiters(turn, true);
        for (int seen = turn.load(std::memory_order_acquire); seen != 2 * round + 2;
             seen = turn.load(std::memory_order_acquire))
            QPlatform::waitWhileEqual(turn, seen, std::memory_order_acquire);
    }
    other.join();
    EXPECT_EQ(turn.load(), 2 * rounds);
}

TEST(Platform, ClockMovesForward)
{
    // Readings never go back, and a later one is larger: a clock that stood still would keep
    // this loop going until the deadline, which is kept by another clock.
    const double first = QPlatform::nowMilliseconds();
    double previous = first;
    double latest = first;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (latest <= first && std::chrono::steady_clock::now() < deadline)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        latest = QPlatform::nowMilliseconds();
        ASSERT_GE(latest, previous);
        previous = latest;
    }
    EXPECT_GT(latest, first) << "the clock read " << first << " ms for ten seconds";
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
