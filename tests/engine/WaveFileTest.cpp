#include "sound/QWaveFile.h"

#include "WavFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

using namespace wavfixture;

namespace
{
// A 16-bit sample that differs per frame and per side, within range for any frame count used here.
int16_t rampSample(uint64_t frame, int channel)
{
    const auto value = static_cast<int16_t>(frame % 30000);
    return static_cast<int16_t>(channel == 0 ? value : -value);
}

WavSpec ramp16(uint64_t frames, int channels = 2)
{
    WavSpec wavFormat;
    wavFormat.channels = channels;
    wavFormat.frames = frames;
    wavFormat.sample = [](uint64_t frame, int channel) { return rampSample(frame, channel); };
    return wavFormat;
}

WavSpec oneFrame(int bits, int64_t sample)
{
    WavSpec wavFormat;
    wavFormat.bits = bits;
    wavFormat.frames = 1;
    wavFormat.sample = [sample](uint64_t, int) { return sample; };
    return wavFormat;
}

Chunk chunk(const char* tag, size_t bodyBytes, int64_t sizeField = -1)
{
    return Chunk{tag, Bytes(bodyBytes, 0xAB), sizeField};
}

Bytes truncated(Bytes bytes, size_t length)
{
    bytes.resize(length);
    return bytes;
}
}  // namespace

TEST(WaveFile, ConvertsEveryDepthAsTheTableSays)
{
    struct Case
    {
        int bits;
        int64_t stored;
        float expectedFloat;
        int16_t expectedInt16;
    };
    // Hand-computed: 8-bit is unsigned around 128; deeper samples are v / 2^31 with the sample in
    // the top bits of v, and the 16-bit value truncates toward zero. All expected floats are exact
    // in f32, so equality is required.
    const Case cases[] = {
        {8, 128, 0.0f, 0},
        {8, 0, -1.0f, -32768},
        {8, 255, 127.0f / 128.0f, 32512},
        {16, -32768, -1.0f, -32768},
        {16, 12345, 12345.0f / 32768.0f, 12345},
        {16, -1, -1.0f / 32768.0f, -1},
        {24, 0x800000, -1.0f, -32768},  // bytes 00 00 80
        {24, 0x7FFFFF, 8388607.0f / 8388608.0f, 32767},
        {24, 0xFFFFFF, -1.0f / 8388608.0f, 0},  // -256 / 65536 truncates to 0, not -1
        {24, 0x000100, 1.0f / 32768.0f, 1},
        {32, 0x80000000, -1.0f, -32768},
        {32, 0xFFFF0000, -1.0f / 32768.0f, -1},
        {32, 0x0000FFFF, 65535.0f / 2147483648.0f, 0},
    };
    TempFolder folder;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.bits << "-bit " << c.stored);
        QWaveFile sound;
        ASSERT_TRUE(sound.open(folder.write("depth.wav", oneFrame(c.bits, c.stored)), nullptr, 0));
        EXPECT_EQ(sound.bytesPerSample(), c.bits / 8);
        float asFloat[2] = {9.0f, 9.0f};
        int16_t asInt16[2] = {9, 9};
        EXPECT_EQ(sound.readFloat(asFloat, 1), 1u);
        sound.seek(0);
        EXPECT_EQ(sound.readInt16(asInt16, 1), 1u);
        for (int channel = 0; channel < 2; ++channel)
        {
            EXPECT_EQ(asFloat[channel], c.expectedFloat);
            EXPECT_EQ(asInt16[channel], c.expectedInt16);
        }
    }
}

TEST(WaveFile, ReadsFactsAndTheFirstSamplerLoop)
{
    TempFolder folder;
    WavSpec wavFormat = ramp16(6000);
    wavFormat.sampleRate = 48000;
    wavFormat.unityNote = 60;
    wavFormat.loops = {{1000, 5000}, {7, 9}};
    QWaveFile sound;
    const std::string path = folder.write("Loop.wav", wavFormat);
    ASSERT_TRUE(sound.open(path, nullptr, 0));
    EXPECT_EQ(sound.sampleRate(), 48000);
    EXPECT_EQ(sound.channels(), 2);
    EXPECT_EQ(sound.frameCount(), 6000u);
    EXPECT_EQ(sound.storageSize(), std::filesystem::file_size(path) - 8);
    EXPECT_EQ(sound.path(), path);
    EXPECT_EQ(sound.name(), "Loop.wav");
    EXPECT_TRUE(sound.hasRootKey());
    EXPECT_EQ(sound.rootKey(), 60);
    EXPECT_TRUE(sound.hasLoop());
    EXPECT_EQ(sound.loopStart(), 1000u);
    EXPECT_EQ(sound.loopEnd(), 5000u);
}

TEST(WaveFile, UnsupportedFormatsDoNotOpen)
{
    WavSpec floats = ramp16(10);
    floats.bits = 32;
    floats.formatTag = 3;
    WavSpec extensible = ramp16(10);
    extensible.formatTag = 0xFFFE;
    WavSpec threeChannels = ramp16(10, 3);
    TempFolder folder;
    for (const WavSpec& wavFormat : {floats, extensible, threeChannels})
    {
        QWaveFile sound;
        EXPECT_FALSE(sound.open(folder.write("bad.wav", wavFormat), nullptr, 0));
        EXPECT_FALSE(sound.isOpen());
    }
    QWaveFile missing;
    EXPECT_FALSE(missing.open(folder.file("none.wav").string(), nullptr, 0));
}

TEST(WaveFile, FrameCountIsDataSizeOverBlockAlign)
{
    WavSpec wavFormat = ramp16(5, 1);  // ten bytes of data
    wavFormat.blockAlign = 4;
    TempFolder folder;
    QWaveFile sound;
    ASSERT_TRUE(sound.open(folder.write("align.wav", wavFormat), nullptr, 0));
    EXPECT_EQ(sound.frameCount(), 2u);
}

// Files that open, with the frames they hold and the loop they carry; chunks the engine does not
// use are stepped over by their sizes, including odd ones and an "inst" chunk that forgot its pad.
TEST(WaveFile, StepsOverChunksItDoesNotUse)
{
    struct Case
    {
        const char* what;
        WavSpec wavFormat;
        uint64_t frames;
        bool hasLoop;
    };
    std::vector<Case> cases;
    auto add = [&](const char* what, auto change, uint64_t frames = 40, bool hasLoop = false)
    {
        WavSpec wavFormat = ramp16(40);
        change(wavFormat);
        cases.push_back({what, wavFormat, frames, hasLoop});
    };
    add("cue and inst with size 7",
        [](WavSpec& s) {
            s.chunksBeforeData = {chunk("cue ", 4 + 24), chunk("inst", 8, 7)};
        });
    add("odd unknown chunk before fmt", [](WavSpec& s) { s.chunksBeforeFmt = {chunk("JUNK", 0), chunk("LIST", 3)}; });
    add("chunks after data", [](WavSpec& s) { s.chunksAfterData = {chunk("LIST", 26), chunk("id3 ", 11)}; });
    add(
        "smpl with a loop count larger than the chunk",
        [](WavSpec& s)
        {
            Bytes body = smplBody(64, {{3, 30}});
            body[28] = body[29] = body[30] = body[31] = 0xFF;
            s.chunksBeforeData = {Chunk{"smpl", body}};
        },
        40, true);
    add("smpl announcing a loop it does not hold",
        [](WavSpec& s)
        {
            Bytes body = smplBody(64, {});
            body[28] = 1;
            s.chunksBeforeData = {Chunk{"smpl", body}};
        });
    add("data size unset by a streaming writer", [](WavSpec& s) { s.dataSizeField = 0xFFFFFFFF; });
    add(
        "data size past the end, with a trailing chunk",
        [](WavSpec& s)
        {
            s.dataSizeField = 1000;
            s.chunksAfterData = {chunk("LIST", 6)};
        },
        43);  // the trailing chunk's 14 bytes count as frames: the size said so
    add("RIFF size unset", [](WavSpec& s) { s.riffSizeField = 0xFFFFFFFF; });
    add(
        "block align smaller than a frame", [](WavSpec& s) { s.blockAlign = 2; }, 80);

    TempFolder folder;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        QWaveFile sound;
        ASSERT_TRUE(sound.open(folder.write("chunks.wav", c.wavFormat), nullptr, 0));
        EXPECT_EQ(sound.frameCount(), c.frames);
        EXPECT_EQ(sound.hasLoop(), c.hasLoop);
        if (c.hasLoop)
        {
            EXPECT_EQ(sound.loopStart(), 3u);
            EXPECT_EQ(sound.loopEnd(), 30u);
        }
    }
}

// Each malformed file either fails to open or opens with only frames that are really there.
TEST(WaveFile, MalformedFilesFailOrReadOnlyWhatIsThere)
{
    struct Case
    {
        std::string what;
        Bytes bytes;
        uint64_t frames;  // 0: must not open
    };
    std::vector<Case> cases;
    auto add = [&](const char* what, auto change, uint64_t frames = 0)
    {
        WavSpec wavFormat = ramp16(40);
        change(wavFormat);
        cases.push_back({what, buildWav(wavFormat), frames});
    };
    add("chunk before fmt runs past the end", [](WavSpec& s) { s.chunksBeforeFmt = {chunk("JUNK", 4, 100000)}; });
    add("chunk size -8", [](WavSpec& s) { s.chunksBeforeFmt = {chunk("JUNK", 4, 0xFFFFFFF8)}; });
    add("fmt size -1", [](WavSpec& s) { s.chunksBeforeFmt = {Chunk{"fmt ", fmtBody(s), 0xFFFFFFFF}}; });
    add("zero block align and zero bits",
        [](WavSpec& s)
        {
            s.blockAlign = 0;
            s.bits = 0;
        });
    add("second fmt after data without a frame size",
        [](WavSpec& s)
        {
            WavSpec empty = s;
            empty.blockAlign = 0;
            empty.bits = 0;
            s.chunksAfterData = {Chunk{"fmt ", fmtBody(empty)}};
        });
    add("data before fmt", [](WavSpec& s) { s.chunksBeforeFmt = {Chunk{"data", sampleData(s)}}; });
    add("zero frames", [](WavSpec& s) { s.frames = 0; });
    add("three channels", [](WavSpec& s) { s.channels = 3; });
    add("no channels",
        [](WavSpec& s)
        {
            s.channels = 0;
            s.blockAlign = 4;
        });
    add("sample rate 0", [](WavSpec& s) { s.sampleRate = 0; });
    add("RIFF size too small for a chunk", [](WavSpec& s) { s.riffSizeField = 4; });
    add("fmt shorter than its fields",
        [](WavSpec& s)
        {
            const Bytes body = fmtBody(s);
            s.chunksBeforeFmt = {Chunk{"fmt ", Bytes(body.begin(), body.begin() + 12)}};
        });
    add(
        "sixty-four-bit samples open but read nothing",
        [](WavSpec& s)
        {
            s.bits = 64;
            s.blockAlign = 16;
        },
        40);
    cases.push_back({"not RIFF", Bytes{'R', 'I', 'F', 'X', 4, 0, 0, 0, 'W', 'A', 'V', 'E'}, 0});
    cases.push_back({"empty file", Bytes{}, 0});

    // The same file cut after every byte: inside the chunk headers, the fmt fields, the sampler
    // loop and the frames. Its data chunk's frames start at byte 112 (RIFF head 12, fmt 24,
    // smpl 68, data header 8), and only whole frames count.
    WavSpec whole = ramp16(40);
    whole.unityNote = 61;
    whole.loops = {{5, 30}};
    const Bytes full = buildWav(whole);
    ASSERT_EQ(full.size(), 112u + 160u);
    for (size_t length = 0; length <= full.size(); ++length)
        cases.push_back(
            {"cut at " + std::to_string(length), truncated(full, length), length < 116 ? 0 : (length - 112) / 4});

    TempFolder folder;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        QWaveFile sound;
        const std::string path = folder.write("malformed.wav", c.bytes);
        ASSERT_EQ(sound.open(path, nullptr, 0), c.frames != 0);
        EXPECT_EQ(sound.isOpen(), c.frames != 0);
        if (!sound.isOpen())
            continue;
        EXPECT_EQ(sound.frameCount(), c.frames);
        // Whatever is read is the ramp that was written, and nothing beyond the frames is touched.
        std::vector<int16_t> samples(2 * 50, 7);
        const uint64_t read = sound.readInt16(samples.data(), 50);
        EXPECT_LE(read, sound.frameCount());
        for (uint64_t i = 0; i < read * 2; ++i)
            EXPECT_EQ(samples[i], rampSample(i / 2, static_cast<int>(i % 2))) << i;
        EXPECT_EQ(samples[read * 2], 7);
    }
}

TEST(WaveFile, TruncatedDataGivesTheWholeFramesPresent)
{
    // A file cut in the middle of frame 25 of 40 (4-byte frames after a 44-byte head).
    const Bytes full = buildWav(ramp16(40));
    TempFolder folder;
    QWaveFile sound;
    ASSERT_TRUE(sound.open(folder.write("cut.wav", truncated(full, 44 + 25 * 4 + 2)), nullptr, 0));
    EXPECT_EQ(sound.frameCount(), 25u);
}

TEST(WaveFile, SeeksReadsAndStopsAtTheLastFrame)
{
    WavSpec wavFormat = ramp16(100);
    wavFormat.chunksAfterData = {chunk("LIST", 64)};  // must never be read as sound
    TempFolder folder;
    QWaveFile sound;
    ASSERT_TRUE(sound.open(folder.write("seek.wav", wavFormat), nullptr, 0));
    sound.seek(90);
    std::vector<int16_t> samples(2 * 20, 7);
    ASSERT_EQ(sound.readInt16(samples.data(), 20), 10u);
    EXPECT_EQ(samples[0], 90);
    EXPECT_EQ(samples[19], -99);
    EXPECT_EQ(samples[20], 7);  // the rest of the destination is untouched

    sound.seek(1u << 30);  // past the end reads nothing
    EXPECT_EQ(sound.readInt16(samples.data(), 1), 0u);
}

TEST(WaveFile, ReopenAfterCloseReadsAgainAndRejectsAChangedFile)
{
    TempFolder folder;
    const std::string path = folder.write("reopen.wav", ramp16(100));
    QWaveFile sound;
    ASSERT_TRUE(sound.open(path, nullptr, 0));
    sound.close();
    EXPECT_FALSE(sound.isOpen());
    float frame[2] = {};
    EXPECT_EQ(sound.readFloat(frame, 1), 0u);  // closed: nothing to read

    sound.reopen();
    ASSERT_TRUE(sound.isOpen());
    sound.seek(3);
    ASSERT_EQ(sound.readFloat(frame, 1), 1u);
    EXPECT_EQ(frame[0], 3.0f / 32768.0f);
    EXPECT_EQ(frame[1], -3.0f / 32768.0f);
    sound.close();

    // Rewritten as mono behind the engine's back: the voices still play it as stereo, so it stays
    // closed rather than being read with the wrong layout.
    folder.write("reopen.wav", ramp16(100, 1));
    sound.reopen();
    EXPECT_FALSE(sound.isOpen());
    EXPECT_EQ(sound.channels(), 2);
}

TEST(WaveFile, ReadsLongerThanTheScratchAreaAreWhole)
{
    // 66,150 stereo 16-bit frames fit the scratch area; 70,001 need two passes.
    constexpr uint64_t frames = 70001;
    TempFolder folder;
    QWaveFile sound;
    ASSERT_TRUE(sound.open(folder.write("long.wav", ramp16(frames)), nullptr, 0));
    std::vector<int16_t> samples(frames * 2);
    ASSERT_EQ(sound.readInt16(samples.data(), frames), frames);
    for (uint64_t frame = 0; frame < frames; frame += 997)
        EXPECT_EQ(samples[frame * 2 + 1], rampSample(frame, 1)) << frame;
    EXPECT_EQ(samples.back(), rampSample(frames - 1, 1));
}

TEST(WaveFile, TwoThreadsReadAtOnce)
{
    // The loader and the streaming thread read different sounds at the same time.
    TempFolder folder;
    const std::string paths[2] = {folder.write("a.wav", ramp16(80000)), folder.write("b.wav", ramp16(80000, 1))};
    bool intact[2] = {false, false};
    auto readAll = [&](int which)
    {
        QWaveFile sound;
        if (!sound.open(paths[which], nullptr, 0))
            return;
        const auto channels = static_cast<uint64_t>(sound.channels());
        std::vector<int16_t> samples(80000 * channels);
        bool same = true;
        for (int pass = 0; pass < 5; ++pass)
        {
            sound.seek(0);
            same = same && sound.readInt16(samples.data(), 80000) == 80000;
            for (uint64_t i = 0; i < samples.size(); ++i)
                same = same && samples[i] == rampSample(i / channels, static_cast<int>(i % channels));
        }
        intact[which] = same;
    };
    std::thread other(readAll, 1);
    readAll(0);
    other.join();
    EXPECT_TRUE(intact[0]);
    EXPECT_TRUE(intact[1]);
}

#if defined(__linux__)
TEST(WaveFile, DestroyingAnOpenSoundClosesItsFile)
{
    auto openFiles = [] {
        return std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                             std::filesystem::directory_iterator{});
    };
    TempFolder folder;
    const std::string path = folder.write("held.wav", ramp16(10));
    const auto before = openFiles();
    {
        QWaveFile sound;
        ASSERT_TRUE(sound.open(path, nullptr, 0));
        EXPECT_EQ(openFiles(), before + 1);
    }
    EXPECT_EQ(openFiles(), before);
}
#endif
