/*
 * Checks how a zone's sample memory is created, preloaded, filled and clamped, using small WAV
 * files whose sample values reveal the frame they came from. A zone is created over a sound file
 * and loads either the whole sound or, when streaming, a preload from its start; later tests
 * change the zone's settings and call loadPreload, fill, refill or clampToSound themselves,
 * because editing the settings does not reload what is held. Both fill and refill return the frame
 * where the next read continues. The open-file pool is shared between zones, so the order of
 * refills decides which file is closed.
 */
#include "instrument/QZone.h"
#include "sound/QEmbeddedSoundFile.h"
#include "sound/QOpenSoundFiles.h"
#include "sound/QWaveFile.h"

#include "WavFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace wavfixture;

namespace
{
// Left holds the frame index, right its negative: every frame of a read can be told apart.
int16_t leftAt(uint64_t frame)
{
    // Wrapping at 30000 keeps the value and its negative inside 16 bits. Frame 30000 would look
    // like frame 0 again, so sounds must stay shorter than that to be unambiguous; the longest
    // here has 6000 frames.
    return static_cast<int16_t>(frame % 30000);
}

// Channel 0 gets the frame index and any other channel its negative, so swapped or shifted
// channels show up as a wrong sign. Three channels are accepted too, which gives the creation test
// a file that must be refused.
WavSpec indexRamp(uint64_t frames, int channels)
{
    WavSpec wavFormat;
    wavFormat.channels = channels;
    wavFormat.frames = frames;
    wavFormat.sample = [](uint64_t frame, int channel) -> int64_t
    { return channel == 0 ? leftAt(frame) : -leftAt(frame); };
    return wavFormat;
}

// Passes no instrument handle and offset 0, since the wave is opened by its path. When streaming
// is false the preload length does not limit what is loaded.
std::unique_ptr<QZone> zoneFor(const std::string& path, bool streaming, bool sixteenBit, int32_t preloadFrames)
{
    return QZone::create(nullptr, std::make_unique<QWaveFile>(), path, nullptr, 0, streaming, sixteenBit,
                         preloadFrames);
}

// The left value of a frame of the zone's sample memory, as the stored integer.
int leftHeld(const QZone& zone, int64_t frame)
{
    // Reading goes through floats so one helper serves both storage types. A mono zone must give
    // the same value on both sides, a stereo one opposite values, so each call also checks the
    // right channel.
    float left = 0.0f, right = 0.0f;
    zone.readFrame(frame, left, right);
    EXPECT_EQ(right, zone.mono ? left : -left) << frame;
    return static_cast<int>(left * 32768.0f);  // exact: every value is a multiple of 2^-15
}

// One way of holding samples: 16-bit integers or floats, mono or stereo. Tests loop over the four
// combinations because buffer sizes and indices depend on both.
struct Storage
{
    bool sixteenBit;
    int channels;
};
const Storage storages[] = {{true, 1}, {true, 2}, {false, 1}, {false, 2}};
}  // namespace

// A streaming zone takes loop points and root key from the file's sampler chunk, while start and
// end cover the whole sound. The end is the last frame itself, so 6000 frames give 5999.
TEST(ZoneMemory, CreationTakesTheSoundsLoopAndRootKey)
{
    TempFolder folder;
    WavSpec wavFormat = indexRamp(6000, 2);
    wavFormat.unityNote = 60;
    wavFormat.loops = {{1000, 5000}};
    const auto zone = zoneFor(folder.write("Loop.wav", wavFormat), true, true, 512);
    ASSERT_TRUE(zone->loaded);
    const QZoneSettings& record = zone->settings;
    EXPECT_EQ(record.loopMode, LoopMode::Forward);
    EXPECT_EQ(record.loopStart, 1000u);
    EXPECT_EQ(record.loopEnd, 5000u);
    EXPECT_EQ(record.rootKey, 60);
    EXPECT_EQ(record.start, 0u);
    EXPECT_EQ(record.end, 5999u);
    EXPECT_EQ(record.release, 100.0f);
    EXPECT_EQ(record.keyHigh, 0);  // the rest of the record is zero until the file's record is read
    EXPECT_FALSE(zone->mono);
    EXPECT_TRUE(zone->streaming);
    EXPECT_EQ(zone->preloadFrames, 512);
    // Only the preload is in memory, not the 6000 frames of the sound.
    EXPECT_EQ(zone->framesHeld(), 512);
    EXPECT_FALSE(zone->sound->isOpen());  // sample files stay closed between reads
}

// With no sampler loop the mode is None, yet the loop points still span frames 0 to 299, so
// switching the mode on later finds a usable range.
TEST(ZoneMemory, CreationWithoutSamplerChunkLoopsTheWholeSound)
{
    TempFolder folder;
    const auto zone = zoneFor(folder.write("Plain.wav", indexRamp(300, 1)), false, false, 512);
    ASSERT_TRUE(zone->loaded);
    EXPECT_EQ(zone->settings.loopMode, LoopMode::None);
    EXPECT_EQ(zone->settings.loopStart, 0u);
    EXPECT_EQ(zone->settings.loopEnd, 299u);
    EXPECT_EQ(zone->settings.end, 299u);
    EXPECT_EQ(zone->settings.rootKey, 0);
    EXPECT_TRUE(zone->mono);
    // A zone that does not stream holds its real length: 300 frames, even though 512 were passed
    // as the preload.
    EXPECT_EQ(zone->framesHeld(), 300);
    EXPECT_TRUE(zone->samples16().empty());
}

// Creation still returns a zone when the sound cannot be used, so callers must test loaded rather
// than the pointer. Covered are a missing file, a three-channel file and no sound object at all.
TEST(ZoneMemory, CreationFromAnUnopenableSoundIsNotLoaded)
{
    TempFolder folder;
    EXPECT_FALSE(zoneFor(folder.file("missing.wav").string(), true, true, 64)->loaded);
    EXPECT_FALSE(zoneFor(folder.write("Three.wav", indexRamp(10, 3)), true, true, 64)->loaded);
    EXPECT_FALSE(QZone::create(nullptr, nullptr, "", nullptr, 0, true, true, 64)->loaded);
}

TEST(ZoneMemory, LoadWholeHoldsEveryFrameInEitherStorage)
{
    TempFolder folder;
    for (const Storage& storage : storages)
    {
        SCOPED_TRACE(testing::Message() << storage.sixteenBit << "/" << storage.channels);
        const auto zone =
            zoneFor(folder.write("Whole.wav", indexRamp(1000, storage.channels)), false, storage.sixteenBit, 64);
        ASSERT_TRUE(zone->loaded);
        EXPECT_EQ(zone->mono, storage.channels == 1);
        EXPECT_EQ(zone->framesHeld(), 1000);
        // The sample count is frames times channels, so 1000 stereo frames occupy 2000 values in
        // whichever array matches the storage type.
        EXPECT_EQ((storage.sixteenBit ? zone->samples16().size() : zone->samplesFloat().size()),
                  1000u * storage.channels);
        for (const int64_t frame : {0, 1, 517, 999})
            EXPECT_EQ(leftHeld(*zone, frame), leftAt(static_cast<uint64_t>(frame)));
        EXPECT_EQ(leftHeld(*zone, 5000), 999);  // indices are clamped to the frames held
        EXPECT_EQ(leftHeld(*zone, -3), 0);
    }
}

// The preload keeps its full length even when the sound ends first. Starting at 250 in a 300-frame
// sound, entries 0 to 49 hold frames 250 to 299 and the other 350 are zero.
TEST(ZoneMemory, PreloadStartsAtTheZoneStartAndIsSilentPastTheSound)
{
    TempFolder folder;
    for (const Storage& storage : storages)
    {
        SCOPED_TRACE(testing::Message() << storage.sixteenBit << "/" << storage.channels);
        const auto zone =
            zoneFor(folder.write("Short.wav", indexRamp(300, storage.channels)), true, storage.sixteenBit, 400);
        ASSERT_TRUE(zone->loaded);
        zone->settings.start = 250;
        // Creation already preloaded from frame 0, so the new start has no effect on the held
        // frames until this call.
        zone->loadPreload();
        EXPECT_EQ(zone->framesHeld(), 400);
        EXPECT_EQ(leftHeld(*zone, 0), 250);
        EXPECT_EQ(leftHeld(*zone, 49), 299);
        EXPECT_EQ(leftHeld(*zone, 50), 0);
        EXPECT_EQ(leftHeld(*zone, 399), 0);
    }
}

TEST(ZoneMemory, ForwardLoopIsUnrolledIntoThePreload)
{
    // The zone starts at 20; the loop is frames 30 to 129 (its end is exclusive here). A preload of
    // 1000 frames holds 110 frames up to the loop end, 8 more whole passes and 90 frames of the
    // next, so reading continues at 30 + 90.
    TempFolder folder;
    for (const Storage& storage : storages)
    {
        SCOPED_TRACE(testing::Message() << storage.sixteenBit << "/" << storage.channels);
        const auto zone =
            zoneFor(folder.write("Loop.wav", indexRamp(2000, storage.channels)), true, storage.sixteenBit, 1000);
        ASSERT_TRUE(zone->loaded);
        zone->settings.loopMode = LoopMode::Forward;
        zone->settings.start = 20;
        zone->settings.loopStart = 30;
        zone->settings.loopEnd = 130;
        zone->loadPreload();
        ASSERT_EQ(zone->framesHeld(), 1000);
        // Maps a preload index to the sound frame it must hold. Index 109 gives 129, the last
        // frame of the loop; index 110 gives 30, its first; index 999 gives 30 + 889 % 100 = 119.
        auto expected = [](uint64_t frame) { return frame < 110 ? 20 + frame : 30 + (frame - 110) % 100; };
        for (int64_t frame = 0; frame < 1000; ++frame)
            ASSERT_EQ(leftHeld(*zone, frame), static_cast<int>(expected(static_cast<uint64_t>(frame)))) << frame;

        std::vector<float> buffer(1000 * 2, 7.0f);
        // This flag selects the sample type fill writes, so it must agree with the float buffer
        // below. It is changed only after the preload, held in the original type, has been
        // checked.
        zone->sixteenBit = false;  // a streaming voice's buffer, read as f32
        EXPECT_EQ(zone->fill(20, buffer.data()), 120u);
        // Frames 120 to 129 take the first 10 places, then the loop restarts at 30. The remaining
        // 990 frames are nine whole passes and 90 more, so the next position is 120 again.
        const uint64_t next = zone->fill(120, buffer.data());
        EXPECT_EQ(buffer[0] * 32768.0f, 120.0f);  // the fill after the preload goes on inside the loop
        EXPECT_EQ(buffer[10 * storage.channels] * 32768.0f, 30.0f);
        EXPECT_EQ(next, 30u + (1000 - 10) % 100);
    }
}

// Only 20 of the 64 frames exist from position 80, so the result is 100 and the first 40 values
// are written. Unlike refill, fill leaves the rest of the buffer alone and closes the sound
// afterwards.
TEST(ZoneMemory, FillWithoutLoopStopsAtTheSoundsEnd)
{
    TempFolder folder;
    const auto zone = zoneFor(folder.write("Tail.wav", indexRamp(100, 2)), true, true, 64);
    ASSERT_TRUE(zone->loaded);
    std::vector<int16_t> buffer(64 * 2, 7);
    EXPECT_EQ(zone->fill(80, buffer.data()), 100u);
    EXPECT_EQ(buffer[0], 80);
    EXPECT_EQ(buffer[39], -99);
    EXPECT_EQ(buffer[40], 7);  // frames that were not read keep what the buffer held
    EXPECT_FALSE(zone->sound->isOpen());
}

TEST(ZoneMemory, RefillClearsWhatTheSoundCannotGiveAndKeepsTheSoundOpen)
{
    // A stream buffer is never cleared before its fill: whatever the refill does not read must
    // come out as silence, not as the frames the buffer held before.
    TempFolder folder;
    const std::string path = folder.write("Tail.wav", indexRamp(100, 2));
    const auto zone = zoneFor(path, true, true, 64);
    ASSERT_TRUE(zone->loaded);
    QOpenSoundFiles openFiles(4);
    std::vector<int16_t> buffer(64 * 2, 7);
    EXPECT_EQ(zone->refill(80, buffer.data(), openFiles), 100u);
    EXPECT_EQ(buffer[0], 80);
    EXPECT_EQ(buffer[39], -99);
    // The 20 stereo frames read take values 0 to 39; the other 44 frames must have been cleared by
    // the refill itself, as the buffer was set to 7.
    for (size_t i = 40; i < buffer.size(); ++i)
        ASSERT_EQ(buffer[i], 0) << i;
    EXPECT_TRUE(zone->sound->isOpen());
    EXPECT_EQ(openFiles.heldCount(), 1u);

    // Held open, the next refill reads from where it seeks, not from where the last one ended.
    EXPECT_EQ(zone->refill(10, buffer.data(), openFiles), 74u);
    EXPECT_EQ(buffer[0], 10);
    EXPECT_EQ(buffer[2 * 63], 73);

    // Closed by someone else in between (a reload of the preload), it is opened again.
    zone->sound->close();
    // The pool still had this sound on record when it was closed directly, so refill must look at
    // the sound's real state and not rely on having opened it before.
    EXPECT_EQ(zone->refill(20, buffer.data(), openFiles), 84u);
    EXPECT_EQ(buffer[0], 20);

    openFiles.closeAll();
    EXPECT_FALSE(zone->sound->isOpen());
    std::filesystem::remove(path);  // a sound that no longer opens
    // The marker value proves that the silence comes from this refill. With nothing read, the
    // returned position stays at 0, and the failed sound must not take up a place in the pool.
    std::fill(buffer.begin(), buffer.end(), int16_t{7});
    EXPECT_EQ(zone->refill(0, buffer.data(), openFiles), 0u);
    for (size_t i = 0; i < buffer.size(); ++i)
        ASSERT_EQ(buffer[i], 0) << i;
    EXPECT_EQ(openFiles.heldCount(), 0u);
}

TEST(ZoneMemory, OpenSoundFilesCloseTheOneUsedLongestAgo)
{
    TempFolder folder;
    std::vector<std::unique_ptr<QZone>> zones;
    for (int i = 0; i < 3; ++i)
    {
        zones.push_back(zoneFor(folder.write("Sound" + std::to_string(i) + ".wav", indexRamp(100, 1)), true, true, 16));
        ASSERT_TRUE(zones.back()->loaded);
        ASSERT_FALSE(zones.back()->sound->isOpen());
    }
    // Room for two files and three zones, so the third refill has to push one out.
    QOpenSoundFiles openFiles(2);
    std::vector<int16_t> buffer(16 * 2);
    zones[0]->refill(0, buffer.data(), openFiles);
    zones[1]->refill(0, buffer.data(), openFiles);
    // The position does not matter here; the call only makes zone 0 more recent than zone 1. If
    // files were closed in the order they were opened, zone 0 would go next instead.
    zones[0]->refill(16, buffer.data(), openFiles);  // now 1 is the one used longest ago
    zones[2]->refill(0, buffer.data(), openFiles);
    EXPECT_EQ(openFiles.heldCount(), 2u);
    EXPECT_TRUE(zones[0]->sound->isOpen());
    EXPECT_FALSE(zones[1]->sound->isOpen());
    EXPECT_TRUE(zones[2]->sound->isOpen());
    // Reopening zone 1 needs a place again, and zone 0 was last used before zone 2, so zone 0 is
    // the one closed.
    EXPECT_EQ(zones[1]->refill(30, buffer.data(), openFiles), 46u);  // and opens again when needed
    EXPECT_EQ(buffer[0], 30);
    EXPECT_FALSE(zones[0]->sound->isOpen());
    openFiles.closeAll();
    for (const auto& zone : zones)
        EXPECT_FALSE(zone->sound->isOpen());
}

// Positions are unsigned, so a loop end before the position would turn the distance to it into a
// huge number. Such loops are ignored and the sound is read on as if it had none.
TEST(ZoneMemory, LoopsThatCannotBeUnrolledAreReadStraight)
{
    struct Case
    {
        const char* what;
        uint64_t loopStart, loopEnd, position;
    };
    // Only a damaged record gives these; none may write outside the buffer or divide by zero.
    const Case cases[] = {
        {"loop ends before the position", 10, 40, 60},
        {"loop of no length", 50, 50, 20},
        {"loop reversed", 60, 50, 20},
        {"loop ends at the position", 10, 60, 60},
    };
    TempFolder folder;
    const auto zone = zoneFor(folder.write("Odd.wav", indexRamp(1000, 1)), true, true, 64);
    ASSERT_TRUE(zone->loaded);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        zone->settings.loopMode = LoopMode::Forward;
        zone->settings.loopStart = c.loopStart;
        zone->settings.loopEnd = c.loopEnd;
        std::vector<int16_t> buffer(64, 7);
        // From position 20 with the loop 50 to 50, the last value is 83 and the next position 84:
        // the read runs straight past the loop end.
        EXPECT_EQ(zone->fill(c.position, buffer.data()), c.position + 64);
        EXPECT_EQ(buffer[63], static_cast<int16_t>(c.position + 63));
    }
}

// The shortest valid loop, frame 9 alone with an exclusive end of 10. Entries 0 to 9 hold the
// frames in order and the remaining 44090 repeat frame 9, far beyond the 100 frames the sound has.
TEST(ZoneMemory, OneFrameLoopFillsTheWholeBuffer)
{
    TempFolder folder;
    const auto zone = zoneFor(folder.write("Hold.wav", indexRamp(100, 2)), true, true, 44100);
    ASSERT_TRUE(zone->loaded);
    zone->settings.loopMode = LoopMode::Forward;
    zone->settings.loopStart = 9;
    zone->settings.loopEnd = 10;
    zone->loadPreload();
    EXPECT_EQ(leftHeld(*zone, 9), 9);
    EXPECT_EQ(leftHeld(*zone, 10), 9);
    EXPECT_EQ(leftHeld(*zone, 44099), 9);
}

// Writes the wave's samples into a temporary instrument file, then loads them back from the
// recorded offset and compares them with a zone made from the wave directly. The bytes per sample
// written, 2 or 4, must match the zone's storage type.
TEST(ZoneMemory, EmbeddedSoundLoadsLikeItsWave)
{
    TempFolder folder;
    const std::string path = folder.write("Bell.wav", indexRamp(500, 2));
    std::FILE* instrument = std::tmpfile();
    ASSERT_NE(instrument, nullptr);
    for (const bool sixteenBit : {true, false})
    {
        SCOPED_TRACE(sixteenBit);
        QWaveFile wave;
        ASSERT_TRUE(wave.open(path, nullptr, 0));
        // Taken before writing, because the embedded sound is found later by this offset. In the
        // second round it lies after the first round's data.
        const auto position = static_cast<uint64_t>(std::ftell(instrument));
        wave.writeEmbedded(instrument, sixteenBit ? 2 : 4);

        const auto fromWave = zoneFor(path, false, sixteenBit, 64);
        const auto embedded = QZone::create(nullptr, std::make_unique<QEmbeddedSoundFile>(), "Bell.wav", instrument,
                                            position, false, sixteenBit, 64);
        ASSERT_TRUE(embedded->loaded);
        // Both arrays are compared, so the one that does not belong to this storage type must
        // agree as well.
        EXPECT_TRUE(std::ranges::equal(embedded->samples16(), fromWave->samples16()));
        EXPECT_TRUE(std::ranges::equal(embedded->samplesFloat(), fromWave->samplesFloat()));
        EXPECT_EQ(embedded->settings.end, 499u);
        EXPECT_EQ(embedded->sound->name(), "Bell.wav");
        EXPECT_TRUE(embedded->sound->isOpen());  // it reads the instrument's handle, which stays open

        // Data stored in the other type reads as silence rather than as misread bytes.
        const auto mismatched = QZone::create(nullptr, std::make_unique<QEmbeddedSoundFile>(), "Bell.wav", instrument,
                                              position, false, !sixteenBit, 64);
        ASSERT_TRUE(mismatched->loaded);
        EXPECT_EQ(leftHeld(*mismatched, 100), 0);
        // Loading the zones moved the position of the shared handle. Going back to the end makes
        // the next round append, and C also requires repositioning between reading and writing on
        // one stream.
        std::fseek(instrument, 0, SEEK_END);
    }
    // The zones that read through this handle were destroyed at the end of each round, so nothing
    // uses it any more.
    std::fclose(instrument);
}

// After clamping, start lies below end and loop start below loop end, with both ends at most 99,
// the last frame. That leaves at least one frame between the points even for an all-zero record,
// which becomes 0, 1, 0, 1.
TEST(ZoneMemory, ClampingBringsTheRecordInsideTheSound)
{
    struct Case
    {
        const char* what;
        uint64_t start, end, loopStart, loopEnd;
        uint64_t expectedStart, expectedEnd, expectedLoopStart, expectedLoopEnd;
    };
    // The sound has 100 frames.
    const Case cases[] = {
        {"inside", 5, 90, 10, 80, 5, 90, 10, 80},
        {"all past the end", 500, 700, 600, 650, 98, 99, 98, 99},
        {"end zero", 0, 0, 0, 0, 0, 1, 0, 1},
        {"start after end", 60, 40, 0, 40, 39, 40, 39, 40},
        {"loop before start", 50, 90, 10, 20, 50, 90, 19, 20},
        {"loop end past end", 0, 50, 10, 80, 0, 50, 10, 50},
        {"huge values", ~uint64_t{0}, ~uint64_t{0}, ~uint64_t{0}, ~uint64_t{0}, 98, 99, 98, 99},
    };
    TempFolder folder;
    const auto zone = zoneFor(folder.write("Clamp.wav", indexRamp(100, 1)), false, true, 64);
    ASSERT_TRUE(zone->loaded);
    // Clamping rewrites the settings in place, so all four points are set afresh for each case. In
    // "loop before start", the loop start 10 lies below the zone start 50 but can only rise to 19,
    // one below the loop end.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        zone->settings.start = c.start;
        zone->settings.end = c.end;
        zone->settings.loopStart = c.loopStart;
        zone->settings.loopEnd = c.loopEnd;
        zone->clampToSound();
        EXPECT_EQ(zone->settings.start, c.expectedStart);
        EXPECT_EQ(zone->settings.end, c.expectedEnd);
        EXPECT_EQ(zone->settings.loopStart, c.expectedLoopStart);
        EXPECT_EQ(zone->settings.loopEnd, c.expectedLoopEnd);
    }
}
