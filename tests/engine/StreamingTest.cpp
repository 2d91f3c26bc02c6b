// Streaming voices against whole-sound voices: an offline render must be the same to the bit.
//
// The two paths read the same frames only where the sound itself agrees with the stream: the
// stream unrolls a loop, so a fractional position near a loop boundary reads the loop's other end,
// while a voice on the whole sound reads the frames beside the boundary; and past the sound's end
// the stream reads silence while the whole sound repeats its last frame. The sounds here are
// therefore seamless around their loops (periodic from two frames before the loop on) and end on
// a silent frame; everything else is distinct per frame and channel, so any misplaced frame shows.

#include "InstrumentFixture.h"
#include "PlaybackFixture.h"
#include "format/QInstrumentWriter.h"
#include "platform/QEngineGlobals.h"
#include "voice/QDSVoice.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

using wavfixture::TempFolder;

namespace
{
constexpr int bufferFrames = 512;
constexpr int rootKey = 60;

struct SoundCase
{
    const char* label;
    uint64_t frames;
    int channels;
    bool sixteenBit;
    bool embed;
    int key;             // rootKey - 7 plays slower than the sound, rootKey + 12 twice as fast
    uint64_t loopStart;  // loopEnd 0: no loop
    uint64_t loopEnd;
};

// Distinct, deterministic frames; periodic from two frames before the loop, silent at the end.
int64_t sampleAt(const SoundCase& c, uint64_t frame, int channel)
{
    if (c.loopEnd == 0 && frame + 1 == c.frames)
        return 0;
    uint64_t n = frame;
    if (c.loopEnd != 0 && frame + 2 >= c.loopStart)
    {
        const uint64_t length = c.loopEnd - c.loopStart;
        n = c.loopStart + (frame + 2 * length - c.loopStart) % length;
    }
    const uint64_t hash = (n * 2654435761u + static_cast<uint64_t>(channel) * 40503u) % 40000u;
    return static_cast<int64_t>(hash) - 20000;
}

std::string writeInstrumentFor(const TempFolder& folder, const SoundCase& c, bool streaming)
{
    wavfixture::WavSpec wavFormat;
    wavFormat.channels = c.channels;
    wavFormat.frames = c.frames;
    wavFormat.sample = [c](uint64_t frame, int channel) { return sampleAt(c, frame, channel); };
    const std::string wav = folder.write("sound.wav", wavFormat);

    QInstrumentDescription description;
    QInstrumentSettings& s = description.settings;
    s.diskStreaming = s.requestedDiskStreaming = streaming ? 1 : 0;
    s.sixteenBitStorage = s.requestedSixteenBitStorage = c.sixteenBit ? 1 : 0;
    s.streamBufferFrames = s.requestedStreamBufferFrames = bufferFrames;
    s.voiceCount = s.requestedVoiceCount = 4;
    QZoneSettings zone = instrumentfixture::wholeZone(c.frames, 0, 127);
    zone.rootKey = rootKey;
    zone.release = 5.0f;
    if (c.loopEnd != 0)
    {
        zone.loopMode = LoopMode::Forward;
        zone.loopStart = c.loopStart;
        zone.loopEnd = c.loopEnd;
    }
    QGroupSettings group;
    group.active = 1;
    description.groups.push_back({"Group", group, {{"sound.wav", wav, zone}}});
    const std::string path = folder.file(streaming ? "streamed.qse" : "whole.qse").string();
    std::string error;
    EXPECT_TRUE(writeInstrument(description, path, c.embed, error)) << error;
    return path;
}

// A non-realtime player of one instrument file: two overlapping notes, held then released.
std::unique_ptr<playback::Playback> player(const std::string& path, const SoundCase& c)
{
    auto p = std::make_unique<playback::Playback>();
    p->instrument.setNonRealtime(true);
    p->instrument.setSuspended(true);
    EXPECT_TRUE(p->instrument.loadFile(path));
    p->instrument.setSuspended(false);
    p->noteOn(0, c.key);
    p->noteOn(700, rootKey);
    p->noteOff(7000, c.key);
    p->noteOff(7000, rootKey);
    return p;
}

constexpr int64_t renderLength = 8000;

void expectSameRender(const playback::Playback& streamed, const playback::Playback& whole, const char* label)
{
    for (int channel = 0; channel < 2; ++channel)
        for (int64_t i = 0; i < renderLength; ++i)
            if (streamed.at(i, channel) != whole.at(i, channel))
            {
                ADD_FAILURE() << label << ": channel " << channel << " differs first at sample " << i << ": "
                              << streamed.at(i, channel) << " instead of " << whole.at(i, channel);
                return;
            }
}

const SoundCase soundCases[] = {
    {"shorter than a buffer, mono 16-bit", 300, 1, true, true, rootKey - 7, 0, 0},
    {"several buffers, mono 16-bit, slower", 5000, 1, true, false, rootKey - 7, 0, 0},
    {"several buffers, stereo f32, faster", 5000, 2, false, true, rootKey + 12, 0, 0},
    {"loop from inside the preload, stereo 16-bit", 3000, 2, true, false, rootKey - 7, 100, 1100},
    {"loop beyond the preload, mono f32", 4000, 1, false, true, rootKey + 12, 1500, 2700},
    {"short loop ten frames in, stereo 16-bit", 400, 2, true, true, rootKey - 7, 10, 110},
    {"short loop beyond the preload, mono 16-bit", 3000, 1, true, false, rootKey + 12, 2000, 2130},
    {"loop at the sound's pitch, stereo f32", 2500, 2, false, false, rootKey, 300, 1900},
};
}  // namespace

TEST(Streaming, OfflineRenderEqualsTheWholeSoundRender)
{
    for (const SoundCase& c : soundCases)
    {
        TempFolder folder;
        auto streamed = player(writeInstrumentFor(folder, c, true), c);
        auto whole = player(writeInstrumentFor(folder, c, false), c);
        ASSERT_NE(dynamic_cast<QDSVoice*>(streamed->instrument.voiceAt(0)), nullptr) << c.label;
        ASSERT_EQ(dynamic_cast<QDSVoice*>(whole->instrument.voiceAt(0)), nullptr) << c.label;
        streamed->render(renderLength);
        whole->render(renderLength);
        expectSameRender(*streamed, *whole, c.label);
        EXPECT_EQ(streamed->instrument.underrunCount(), 0u) << c.label;
        // The comparison means something only if the sound played on past the preload.
        const int64_t played = c.loopEnd != 0 ? 6000 : static_cast<int64_t>(c.frames) / 2;
        EXPECT_GT(whole->peak(played - std::min<int64_t>(200, played / 2), played), 0.01f) << c.label;
    }
}

TEST(Streaming, OfflineRenderRepeatsToTheBit)
{
    // However the streaming thread's fills interleave with the render, an offline render of the
    // same notes must come out the same: compare several renders of each case with the first.
    for (const SoundCase& c : soundCases)
    {
        TempFolder folder;
        const std::string path = writeInstrumentFor(folder, c, true);
        auto first = player(path, c);
        first->render(renderLength);
        // The load queues a controller reset for "now" before any block was rendered; it must
        // not hold the first note back by an amount that depends on the wall clock.
        EXPECT_NE(first->at(0, 0), 0.0f) << c.label;
        for (int again = 0; again < 3; ++again)
        {
            auto next = player(path, c);
            next->render(renderLength);
            expectSameRender(*next, *first, c.label);
        }
    }
}

TEST(Streaming, AReloadPlaysTheNewSoundsAndLetsTheOldFilesGo)
{
    // The streaming thread keeps the sounds it reads open between fills. A load that replaces the
    // zones must leave none of them behind: the new zones play their own sounds, and the old
    // files are closed (where open files cannot be removed, the removal shows it).
    const SoundCase& first = soundCases[3];
    const SoundCase& second = soundCases[1];
    TempFolder firstFolder;
    TempFolder secondFolder;
    auto streamed = std::make_unique<playback::Playback>();
    auto whole = std::make_unique<playback::Playback>();
    auto load = [](playback::Playback& p, const std::string& path, const SoundCase& c, int64_t at)
    {
        p.instrument.setNonRealtime(true);
        p.instrument.setSuspended(true);
        ASSERT_TRUE(p.instrument.loadFile(path));
        p.instrument.setSuspended(false);
        p.noteOn(at, c.key);
        p.noteOn(at + 700, rootKey);
        p.noteOff(at + 7000, c.key);
        p.noteOff(at + 7000, rootKey);
    };
    load(*streamed, writeInstrumentFor(firstFolder, first, true), first, 0);
    load(*whole, writeInstrumentFor(firstFolder, first, false), first, 0);
    streamed->render(renderLength);
    whole->render(renderLength);

    load(*streamed, writeInstrumentFor(secondFolder, second, true), second, renderLength);
    load(*whole, writeInstrumentFor(secondFolder, second, false), second, renderLength);
    ASSERT_NE(dynamic_cast<QDSVoice*>(streamed->instrument.voiceAt(0)), nullptr);
    std::error_code error;
    EXPECT_TRUE(std::filesystem::remove(firstFolder.file("sound.wav"), error)) << error.message();
    streamed->render(renderLength);
    whole->render(renderLength);
    for (int channel = 0; channel < 2; ++channel)
        for (int64_t i = 0; i < 2 * renderLength; ++i)
            ASSERT_EQ(streamed->at(i, channel), whole->at(i, channel)) << "channel " << channel << " sample " << i;
    EXPECT_GT(whole->peak(renderLength + 2000, renderLength + 2500), 0.01f);
}

TEST(Streaming, OneThreadServesSeveralInstrumentsAndStopsWithTheLast)
{
    QEngineGlobals& globals = QEngineGlobals::instance();
    const int liveBefore = globals.liveCount();
    const SoundCase& c = soundCases[3];
    TempFolder folder;
    const std::string streamedPath = writeInstrumentFor(folder, c, true);
    auto whole = player(writeInstrumentFor(folder, c, false), c);
    whole->render(renderLength);

    std::vector<std::unique_ptr<playback::Playback>> players;
    for (int i = 0; i < 3; ++i)
        players.push_back(player(streamedPath, c));
    EXPECT_EQ(globals.liveCount(), liveBefore + 4);
    // Interleaved blocks: the one thread serves whichever instrument asks.
    for (int64_t done = 0; done < renderLength; done += 512)
        for (auto& p : players)
            p->render(512);
    for (auto& p : players)
        expectSameRender(*p, *whole, "one of three instruments");

    players.erase(players.begin() + 1);
    whole.reset();
    players.clear();
    EXPECT_EQ(globals.liveCount(), liveBefore);
    if (liveBefore == 0)
        EXPECT_FALSE(globals.isRunning());

    // A fresh instrument starts a fresh thread, which streams as before.
    const uint64_t generation = globals.threadGeneration();
    auto again = player(streamedPath, c);
    auto reference = player(writeInstrumentFor(folder, c, false), c);
    EXPECT_TRUE(globals.isRunning());
    if (liveBefore == 0)
        EXPECT_GT(globals.threadGeneration(), generation);
    again->render(renderLength);
    reference->render(renderLength);
    expectSameRender(*again, *reference, "after a restart");
}

TEST(Streaming, DestroyingAnInstrumentWithFillsPendingIsSafe)
{
    // Real time, long buffers and many voices: the streaming thread is still reading when the
    // instrument goes. The render stays inside the preloads, which the audio thread owns.
    QEngineGlobals& globals = QEngineGlobals::instance();
    const int liveBefore = globals.liveCount();
    TempFolder folder;
    wavfixture::WavSpec wavFormat;
    wavFormat.channels = 2;
    wavFormat.frames = 200000;
    wavFormat.sample = [](uint64_t frame, int channel) { return static_cast<int64_t>((frame * 7 + channel) % 20000); };
    QInstrumentDescription description;
    QInstrumentSettings& s = description.settings;
    s.voiceCount = s.requestedVoiceCount = 16;
    QGroupSettings group;
    group.active = 1;
    description.groups.push_back(
        {"Group",
         group,
         {{"long.wav", folder.write("long.wav", wavFormat), instrumentfixture::wholeZone(200000, 0, 127)}}});
    const std::string path = folder.file("long.qse").string();
    std::string error;
    ASSERT_TRUE(writeInstrument(description, path, false, error)) << error;

    for (int round = 0; round < 5; ++round)
    {
        auto p = std::make_unique<playback::Playback>();
        p->instrument.setSuspended(true);
        ASSERT_TRUE(p->instrument.loadFile(path));
        p->instrument.setSuspended(false);
        ASSERT_NE(dynamic_cast<QDSVoice*>(p->instrument.voiceAt(0)), nullptr);
        for (int key = 0; key < 16; ++key)
            p->noteOn(0, 40 + key);
        p->render(256);
        EXPECT_EQ(p->activeVoices(), 16);
        p.reset();
        EXPECT_EQ(globals.liveCount(), liveBefore);
    }
}
