// Sample memory shared across instruments: instruments that load the same file hold its frames
// once, a file changed on disk is read again, the last instrument to let go frees them, and loads
// and unloads on other threads leave an instrument that renders meanwhile untouched.
#include "AllocationCounter.h"
#include "InstrumentFixture.h"
#include "PlaybackFixture.h"
#include "format/QInstrumentWriter.h"
#include "instrument/QGroup.h"
#include "instrument/QZone.h"
#include "sound/QSampleStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
using wavfixture::TempFolder;

// Longer than the 512-frame stream buffer that writeInstrument asks for, so in the streaming cases
// a sound does not fit in one buffer.
constexpr uint64_t frames = 3000;

// The step sets the slope, so sounds of equal length and size differ in content: frame 10 of the
// left channel is 30 for step 3 and 50 for step 5. The right channel is one higher, until the
// value wraps at 20000.
wavfixture::WavSpec rampOf(int step)
{
    wavfixture::WavSpec wav;
    wav.channels = 2;
    wav.frames = frames;
    // The step is captured by value because the returned spec outlives this call.
    wav.sample = [step](uint64_t frame, int channel)
    { return static_cast<int32_t>((frame * static_cast<uint64_t>(step) + static_cast<uint64_t>(channel)) % 20000); };
    return wav;
}

// Three zones: two play a.wav (over two key ranges), one plays b.wav.
std::string writeInstrument(const TempFolder& folder, const std::string& name, bool embed, bool streaming)
{
    // Both WAVs are written anew on each call, so a second call in one folder overwrites them with
    // the step 3 and step 7 ramps.
    const std::string a = folder.write("a.wav", rampOf(3));
    const std::string b = folder.write("b.wav", rampOf(7));
    QInstrumentDescription description;
    QInstrumentSettings& s = description.settings;
    // Each setting is written together with its requested twin, so the pair agrees when the file
    // is loaded.
    s.diskStreaming = s.requestedDiskStreaming = streaming ? 1 : 0;
    s.streamBufferFrames = s.requestedStreamBufferFrames = 512;
    s.voiceCount = s.requestedVoiceCount = 8;
    QGroupSettings group;
    group.active = 1;
    // The key ranges do not overlap, so one note reaches one zone: key 40 plays the first, 80 the
    // second and 110 the third.
    description.groups.push_back({"Group",
                                  group,
                                  {{"a.wav", a, instrumentfixture::wholeZone(frames, 0, 59)},
                                   {"a.wav", a, instrumentfixture::wholeZone(frames, 60, 99)},
                                   {"b.wav", b, instrumentfixture::wholeZone(frames, 100, 127)}}});
    const std::string path = folder.file(name).string();
    std::string error;
    // This reaches the writer's four-argument overload through the type of the description,
    // although the helper has the same name. EXPECT is used because ASSERT cannot return from a
    // function that yields a value.
    EXPECT_TRUE(writeInstrument(description, path, embed, error)) << error;
    return path;
}

// The instrument is suspended only around the load and is ready to render on return. A failed load
// is reported, yet the player is still returned.
std::unique_ptr<playback::Playback> loaded(const std::string& path)
{
    auto p = std::make_unique<playback::Playback>();
    p->instrument.setNonRealtime(true);
    p->instrument.setSuspended(true);
    EXPECT_TRUE(p->instrument.loadFile(path));
    p->instrument.setSuspended(false);
    return p;
}

// The pointer is borrowed and serves to tell whether two zones hold the same block. Do not follow
// it once the instruments holding that block are gone.
const QSampleBlock* memoryOf(const playback::Playback& p, int zone)
{
    return p.instrument.groupAt(0)->zoneAt(zone)->memory.get();
}
}  // namespace

TEST(SampleStore, InstrumentsLoadingOneFileHoldItsFramesOnceAndTheLastToGoFreesThem)
{
    struct Case
    {
        const char* name;
        bool embed;
        bool streaming;
    };
    const Case cases[] = {
        {"embedded sounds, in memory", true, false},
        {"referenced WAVs, in memory", false, false},
        {"embedded sounds, streaming preloads", true, true},
        {"referenced WAVs, streaming preloads", false, true},
    };
    QSampleStore& store = QSampleStore::instance();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const std::string path = writeInstrument(folder, "shared.qse", c.embed, c.streaming);
        // The store is one instance for the whole process, so the checks compare against what it
        // held before this case rather than against zero.
        const size_t blocksBefore = store.blockCount();
        const size_t bytesBefore = store.bytesHeld();

        auto first = loaded(path);
        // a.wav's two zones hold one block, b.wav's zone another.
        EXPECT_EQ(store.blockCount(), blocksBefore + 2);
        EXPECT_EQ(memoryOf(*first, 0), memoryOf(*first, 1));
        EXPECT_NE(memoryOf(*first, 0), memoryOf(*first, 2));
        // Two null pointers would also compare equal, so the sharing checks mean something only if
        // a block exists.
        ASSERT_NE(memoryOf(*first, 0), nullptr);
        const size_t oneCopy = store.bytesHeld() - bytesBefore;
        EXPECT_GT(oneCopy, 0u);

        auto second = loaded(path);
        EXPECT_EQ(store.blockCount(), blocksBefore + 2);
        EXPECT_EQ(store.bytesHeld() - bytesBefore, oneCopy);
        for (int zone = 0; zone < 3; ++zone)
            EXPECT_EQ(memoryOf(*first, zone), memoryOf(*second, zone)) << "zone " << zone;

        first.reset();
        EXPECT_EQ(store.blockCount(), blocksBefore + 2) << "the second instrument still plays them";
        second.reset();
        EXPECT_EQ(store.blockCount(), blocksBefore);
        EXPECT_EQ(store.bytesHeld(), bytesBefore);
    }
}

TEST(SampleStore, AFileChangedOnDiskIsReadAgainNotShared)
{
    TempFolder folder;
    const std::string path = writeInstrument(folder, "referenced.qse", false, false);
    auto before = loaded(path);
    // The value is copied now, to be compared after the file has changed. Channels are
    // interleaved, so 2 * 10 is the left sample of frame 10.
    const int16_t oldFrame = memoryOf(*before, 0)->samples16[2 * 10];

    // The same name and size with other frames, written a second later.
    const std::string a = folder.write("a.wav", rampOf(5));
    // Two writes in quick succession can get the same timestamp, and the size is equal too. Moving
    // the time on by a second makes the change visible whatever the file system's clock
    // resolution.
    const auto written = std::filesystem::last_write_time(a);
    std::filesystem::last_write_time(a, written + std::chrono::seconds(1));

    auto after = loaded(path);
    EXPECT_NE(memoryOf(*before, 0), memoryOf(*after, 0));
    EXPECT_EQ(memoryOf(*before, 2), memoryOf(*after, 2)) << "b.wav did not change";
    EXPECT_EQ(memoryOf(*before, 0)->samples16[2 * 10], oldFrame) << "what plays already stays as it was";
    EXPECT_EQ(memoryOf(*after, 0)->samples16[2 * 10], 50) << "the new frames";
}

TEST(SampleStore, LoadsAndUnloadsOnTwoThreadsLeaveAnInstrumentRenderingMeanwhileAsItWas)
{
    TempFolder folder;
    const std::string path = writeInstrument(folder, "busy.qse", true, false);
    auto playing = loaded(path);
    // A second file with the same embedded sounds gives a reference that the loader threads never
    // open.
    auto alone = loaded(writeInstrument(folder, "alone.qse", true, false));
    for (auto* p : {playing.get(), alone.get()})
    {
        p->noteOn(0, 40);
        p->noteOn(0, 80);
        p->noteOn(0, 110);
    }
    // Counted while both instruments hold their blocks, so the loaders must bring the store back
    // to exactly this number.
    const size_t blocks = QSampleStore::instance().blockCount();

    std::atomic<bool> done{false};
    std::thread renderer(
        [&]
        {
            // Rendering goes on until the loaders finish, but for at most 4000 blocks of 256
            // frames, which bounds the output if loading is slow.
            for (int block = 0; block < 4000 && !done.load(); ++block)
                playing->render(256);
        });
    std::vector<std::thread> loaders;
    for (int t = 0; t < 2; ++t)
        loaders.emplace_back(
            [&path]
            {
                for (int round = 0; round < 10; ++round)
                {
                    // Destroyed at the end of each round, so the two threads together make twenty
                    // loads and twenty unloads of the file being played.
                    auto other = loaded(path);
                    other->noteOn(0, 60);
                    other->render(512);
                }
            });
    for (auto& loader : loaders)
        loader.join();
    done = true;
    // The main thread touches the playing instrument again only after this join.
    renderer.join();

    EXPECT_EQ(QSampleStore::instance().blockCount(), blocks);
    // The frames that played meanwhile are those of an instrument that had them to itself.
    for (int zone = 0; zone < 3; ++zone)
        EXPECT_TRUE(std::ranges::equal(memoryOf(*playing, zone)->samples16, memoryOf(*alone, zone)->samples16))
            << "zone " << zone;
    // How far the renderer got varies from run to run, so the new note is placed at the end of
    // what was rendered.
    const auto played = static_cast<int64_t>(playing->out(0).size());
    playing->noteOn(played, 40);
    playing->render(4096);
    EXPECT_GT(playing->peak(played, played + 4096), 0.01f);
}

TEST(SampleStore, InstrumentsPlayingSharedFramesAllocateNothing)
{
    TempFolder folder;
    const std::string path = writeInstrument(folder, "shared.qse", true, false);
    auto first = loaded(path);
    auto second = loaded(path);
    ASSERT_EQ(memoryOf(*first, 0), memoryOf(*second, 0));
    std::vector<float> left(512);
    std::vector<float> right(512);
    // Rendering straight into these fixed buffers bypasses the Playback recording, whose growing
    // output could itself allocate.
    float* outputs[] = {left.data(), right.data()};
    for (auto* p : {first.get(), second.get()})
        p->instrument.render(outputs, 2, 512);  // the first block may settle lazily built state

    // Created after the buffers and the first blocks, so that their allocations stay out of the
    // count.
    AllocationCounter counter;
    for (int block = 0; block < 8; ++block)
        for (auto* p : {first.get(), second.get()})
        {
            // Keys run from 30 to 100 in steps of ten, so the notes reach all three zones: 30 to
            // 50, 60 to 90, then 100.
            p->instrument.queueMidi(0x90, 0, 30 + 10 * block, 100, 0);
            p->instrument.render(outputs, 2, 512);
        }
    EXPECT_EQ(counter.count(), 0);
    EXPECT_GT(*std::max_element(left.begin(), left.end()), 0.01f) << "the notes sounded";
}
