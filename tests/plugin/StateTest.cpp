// The state blob: what a save holds, what a restore brings back, and damaged blobs.
#include "CTLNState.h"
#include "PluginTestSupport.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace
{
using namespace plugintest;

// The tests read the settings record as 32-bit words, where word w starts at byte 4 * w: the gain,
// word 12, is at byte 48. Loops over the whole record run up to settingsBytes / 4.
constexpr size_t settingsBytes = sizeof(QInstrumentSettings);
constexpr size_t groupBytes = sizeof(QGroupSettings);

juce::MemoryBlock stateOf(CTLN& processor)
{
    juce::MemoryBlock blob;
    processor.getStateInformation(blob);
    return blob;
}

// What a restore can change in the engine, read on the message thread with no job running.
struct EngineView
{
    // These are copies of the engine's bytes, not references into it, so a view taken before a
    // restore still shows the old state afterwards.
    std::vector<uint8_t> settings;
    std::vector<std::vector<uint8_t>> groups;
    std::vector<bool> active;  // by group index
    int current = -1;

    // Records are taken as raw bytes, so one comparison covers the words no test names and tells
    // apart values that are equal as floats, such as 0 and -0.
    explicit EngineView(const QInstrument& engine)
    {
        const auto* s = reinterpret_cast<const uint8_t*>(&engine.settings());
        settings.assign(s, s + settingsBytes);
        for (int g = 0; g < engine.groupCount(); ++g)
        {
            const auto* record = reinterpret_cast<const uint8_t*>(&engine.groupAt(g)->settings);
            groups.emplace_back(record, record + groupBytes);
            // The blob has no list of active groups beside the records, so this asks the engine
            // itself whether a restore has put the flags in force.
            active.push_back(engine.isGroupActive(engine.groupAt(g)));
        }
        current = engine.currentGroupIndex();
    }

    // Reads one word whatever the type of its field; a float comes back as its bits. There is no
    // range check, so the index must stay below settingsBytes / 4.
    uint32_t word(int index) const
    {
        uint32_t value;
        std::memcpy(&value, settings.data() + 4 * index, 4);
        return value;
    }
};

// Tells which words of the settings a restore takes from the blob; the others keep what the
// instrument file gave. It must change together with the restore whenever a field joins or leaves
// the restored set.
bool isRestoredWord(int word)
{
    // Word 22 lies between restored words but is not one itself: 21 and 23 give true, 22 gives
    // false.
    return (word >= 8 && word <= 21) || word == 23 || word == 24;
}

// The folder every test here uses: "Main" (three groups, the first saved active) sorts first.
struct StateFolder
{
    // A LoadedProcessor on this folder starts with Main, and Other is program 1. Their group
    // counts differ, three against two, so the groups of one cannot pass for those of the other.
    StateFolder()
    {
        InstrumentRecipe main;
        main.name = "Main";
        main.groupCount = 3;
        mainPath = writeTestInstrument(folder.file(), "Main.qse", main);
        InstrumentRecipe other;
        other.name = "Other";
        other.groupCount = 2;
        otherPath = writeTestInstrument(folder.file(), "Other.qse", other);
    }
    TempFolder folder;
    juce::String mainPath, otherPath;
};

// Turns every restorable setting and every group away from what the file says.
void editLikeAUser(QInstrument& engine)
{
    // Sixteen fields are set in place here, as many as isRestoredWord accepts: words 8 to 21 make
    // fourteen, and 23 and 24 two more.
    auto& s = engine.settings();
    s.interpolation = InterpolationQuality::Low;
    s.velocityCurve = VelocityCurve::Strong;
    s.playMode = PlayMode::Mono;
    s.glideTime = 40.0f;
    s.gain = -12.0f;
    s.pan = 0.25f;
    s.lfoWave = LfoWave::Saw;
    s.lfoTarget = LfoTarget::Pan;
    s.lfoDepthSource = LfoDepthSource::Velocity;
    s.lfoRate = 5.0f;
    s.lfoDepth = 0.5f;
    s.reverb = 0.3f;
    s.velocityFloor = -30;
    s.velocitySpanTerm = 3;
    s.filterType = FilterType::LowPass;
    s.filterCutoff = 0.4f;
    engine.update();

    // Indexes up to 2 are used, so the engine must hold an instrument of three groups, as Main
    // does; Other has only two.
    engine.groupAt(1)->settings.volume = -6.0f;
    engine.groupAt(2)->settings.transpose = 7.0f;
    // Leaves groups 1 and 2 active, group 0 inactive and group 1 current. The file has group 0
    // active, so a restore that skipped the groups would be noticed.
    engine.deactivateGroup(engine.groupAt(0));
    engine.activateGroup(engine.groupAt(2));
    engine.activateGroup(engine.groupAt(1));
    engine.setCurrentGroup(1);
}

TEST(StateTest, ASavedStateRestoresTheSameStateInAnotherInstance)
{
    StateFolder library;
    LoadedProcessor saver(library.folder.path());
    ASSERT_EQ(saver->currentInstrument().path, library.mainPath);
    editLikeAUser(saver->engine);
    const auto blob = stateOf(*saver);
    const EngineView saved(saver->engine);

    struct Case
    {
        const char* what;
        bool otherInstrumentFirst;
    };
    // In the second case the restorer holds two groups when the blob arrives, so Main has to be
    // loaded before the three group records can fit.
    for (const Case c : {Case{"same instrument already loaded", false}, Case{"another instrument loaded", true}})
    {
        LoadedProcessor restorer(library.folder.path());
        if (c.otherInstrumentFirst)
        {
            restorer->loadInstrument(-1, library.otherPath, {}, false);
            ASSERT_TRUE(waitForLoader(*restorer));
            ASSERT_EQ(restorer->currentInstrument().path, library.otherPath);
        }
        restorer->setStateInformation(blob.getData(), (int)blob.getSize());
        ASSERT_TRUE(waitForLoader(*restorer)) << c.what;

        EXPECT_EQ(restorer->currentInstrument().path, library.mainPath) << c.what;
        const EngineView restored(restorer->engine);
        EXPECT_EQ(restored.settings, saved.settings) << c.what;
        EXPECT_EQ(restored.groups, saved.groups) << c.what;
        EXPECT_EQ(restored.active, saved.active) << c.what;
        EXPECT_EQ(restored.current, 1) << c.what;
        // The second save must equal the first byte for byte, which also covers the path, no part
        // of EngineView.
        EXPECT_EQ(stateOf(*restorer), blob) << c.what;
    }
}

TEST(StateTest, TheBlobIsThePathThenTheRecords)
{
    StateFolder library;
    LoadedProcessor processor(library.folder.path());
    // Index 2 differs from the group count 3, so the two header words cannot change places
    // unnoticed.
    processor->engine.setCurrentGroup(2);
    const auto blob = stateOf(*processor);
    const auto* bytes = static_cast<const uint8_t*>(blob.getData());

    const auto path = library.mainPath.toStdString();
    // After the path come its terminating zero, the settings, two 32-bit words (the 8 bytes) and
    // one record for each of Main's three groups, with no padding between them.
    ASSERT_EQ(blob.getSize(), path.size() + 1 + settingsBytes + 8 + 3 * groupBytes);
    EXPECT_EQ(std::memcmp(bytes, path.c_str(), path.size() + 1), 0);
    const auto* records = bytes + path.size() + 1;
    EXPECT_EQ(std::memcmp(records, &processor->engine.settings(), settingsBytes), 0);
    EXPECT_EQ(juce::ByteOrder::littleEndianInt(records + settingsBytes), 3u);
    EXPECT_EQ(juce::ByteOrder::littleEndianInt(records + settingsBytes + 4), 2u);
    for (int g = 0; g < 3; ++g)
        EXPECT_EQ(std::memcmp(records + settingsBytes + 8 + (size_t)g * groupBytes,
                              &processor->engine.groupAt(g)->settings, groupBytes),
                  0);
}

TEST(StateTest, PathsLongerThanTheFieldAreCutAtACharacterBoundary)
{
    // An engine that has loaded no file still has one group, hence the single groupBytes in the
    // size expected below.
    QInstrument engine;
    // 4094 ASCII bytes, then a three-byte character that would need bytes 4094 to 4096.
    const auto path = juce::String::repeatedString("a", 4094) + juce::String::fromUTF8("\xe2\x82\xac") + "tail";
    const auto blob = CTLNState::save(path, engine);
    const auto* bytes = static_cast<const char*>(blob.getData());
    // The three-byte character is dropped whole, with the text after it, since part of one would
    // not be valid UTF-8. With its zero the path takes 4095 bytes and the settings follow at once.
    EXPECT_EQ(std::strlen(bytes), 4094u);
    EXPECT_EQ(blob.getSize(), 4095 + settingsBytes + 8 + groupBytes);
}

// A stranger's path reaches JUCE's strings and files only as UTF-8 in its shortest form: JUCE
// sizes a copy of a string by the characters its bytes decode to but copies the bytes, so one
// overlong character overflowed the copy when the path was taken apart (found by fuzzing the
// state restore; the last row is the path it found).
TEST(StateTest, APathIsTakenOnlyAsUtf8InItsShortestForm)
{
    struct Case
    {
        const char* what;
        // Kept as a std::string so that a row can hold bytes that are no valid text.
        std::string path;
        bool taken;
    };
    const Case cases[] = {
        {"ASCII", "/i/Sine.qse", true},
        {"two-byte character", "/i/caf\xc3\xa9.qse", true},
        {"three-byte character", "/i/\xe2\x82\xac.qse", true},
        {"four-byte character", "/i/\xf0\x9f\x8e\xb9.qse", true},
        {"three-byte character in four bytes", "/i/\xf0\x8a\x9a\x9a.qse", false},
        {"ASCII in three bytes", "/i/\xe0\x81\x81.qse", false},
        {"ASCII in two bytes", "/i/\xc1\x81.qse", false},
        {"zero in two bytes", "/i/\xc0\x80x.qse", false},
        {"continuation byte alone", "/i/\x80.qse", false},
        {"sequence cut short", "/i/\xe2\x82.qse", false},
        {"the fuzzer's",
         "//tF!\xf0\x8a\x9a\x9a\xf0\x8a\x9a\x9a!\xf0\x8a\x9a\x9a!\xf0\x8a\x9a\x9a\xf0\x8a\x9a\x9a"
         "eF!\xf0\x8a\x9a\x9a!%\xf0\x8a\x9a\x9a"
         "e!\xf0\x8a\x9a\x9a"
         "e!/",
         false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        juce::MemoryBlock blob(c.path.data(), c.path.size());
        // The length is given because the literal begins with a zero byte. That zero ends the
        // path; the four letters stand where the records would be and come back as the remainder.
        blob.append("\0rest", 5);
        const auto parts = CTLNState::split(blob.getData(), (int)blob.getSize());
        if (c.taken)
        {
            EXPECT_EQ(parts.path.toStdString(), c.path);
            EXPECT_EQ(parts.path.getNumBytesAsUTF8(), c.path.size());
            // The first three characters are ASCII in each row that is taken, so character 3 of
            // the JUCE string and byte 3 of the std::string are the same place.
            EXPECT_EQ(parts.path.substring(3).toStdString(), c.path.substr(3));
            EXPECT_EQ(parts.remainder.getSize(), 4u);
        }
        else
        {
            // A refused path takes the remainder with it, so settings never arrive without the
            // instrument they belong to.
            EXPECT_TRUE(parts.path.isEmpty());
            EXPECT_EQ(parts.remainder.getSize(), 0u);
        }
    }
}

TEST(StateTest, TheWordsARestoreIgnoresKeepWhatTheFileSays)
{
    StateFolder library;
    LoadedProcessor saver(library.folder.path());
    // Only words a restore leaves alone are changed here. The save copies them out as they stand,
    // so a restore that took too much would show.
    auto& s = saver->engine.settings();
    s.colour = (int32_t)0xFF123456;
    s.clip = 0;
    s.requestedVoiceCount = 99;
    s.reserved[0] = 7;
    const auto blob = stateOf(*saver);

    LoadedProcessor restorer(library.folder.path());
    const EngineView before(restorer->engine);
    restorer->setStateInformation(blob.getData(), (int)blob.getSize());
    ASSERT_TRUE(waitForLoader(*restorer));
    const EngineView after(restorer->engine);
    for (int word = 0; word < (int)settingsBytes / 4; ++word)
    {
        if (!isRestoredWord(word))
        {
            EXPECT_EQ(after.word(word), before.word(word)) << "word " << word;
        }
    }
}

TEST(StateTest, AnotherNumberOfGroupsRestoresOnlyTheMasterSettings)
{
    StateFolder library;
    LoadedProcessor saver(library.folder.path());
    editLikeAUser(saver->engine);
    const auto blob = stateOf(*saver);
    const EngineView saved(saver->engine);

    // The instrument was edited since: it now has two groups.
    InstrumentRecipe edited;
    edited.name = "Main";
    edited.groupCount = 2;
    // Written to the same path, so the blob still finds its instrument but brings three group
    // records to a file with two.
    writeTestInstrument(library.folder.file(), "Main.qse", edited);

    LoadedProcessor restorer(library.folder.path());
    const EngineView fileState(restorer->engine);
    restorer->setStateInformation(blob.getData(), (int)blob.getSize());
    ASSERT_TRUE(waitForLoader(*restorer));
    const EngineView restored(restorer->engine);
    // The gain, word 12, must be the saved one, for example, while word 22 must be the file's.
    for (int word = 0; word < (int)settingsBytes / 4; ++word)
        EXPECT_EQ(restored.word(word), isRestoredWord(word) ? saved.word(word) : fileState.word(word))
            << "word " << word;
    // The first two saved records and the saved index 1 would fit two groups, yet none of them is
    // used: the group part applies as a whole or not at all.
    EXPECT_EQ(restored.groups, fileState.groups);
    EXPECT_EQ(restored.active, (std::vector<bool>{true, false}));
    EXPECT_EQ(restored.current, 0);
}

TEST(StateTest, ABlobSavedWithoutAnInstrumentRestoresNothing)
{
    TempFolder empty;
    LoadedProcessor nothingLoaded(empty.path());
    const auto blob = stateOf(*nothingLoaded);
    ASSERT_GT(blob.getSize(), 0u);
    // With nothing loaded the path is empty, so the blob starts with the terminating zero and the
    // settings follow from byte 1.
    EXPECT_EQ(static_cast<const char*>(blob.getData())[0], '\0');
    EXPECT_EQ(blob.getSize(), 1 + settingsBytes + 8 + groupBytes);  // the default group

    StateFolder library;
    LoadedProcessor loaded(library.folder.path());
    editLikeAUser(loaded->engine);
    const auto before = stateOf(*loaded);
    loaded->setStateInformation(blob.getData(), (int)blob.getSize());
    // Checked without waiting: a blob with an empty path must not even queue a job, which is also
    // why the states can be compared at once.
    EXPECT_EQ(loaded->loaderPool.getNumJobs(), 0);
    EXPECT_EQ(stateOf(*loaded), before);
}

TEST(StateTest, ASaveBeforeARestoreHasBeenAppliedReportsTheRestoredState)
{
    StateFolder library;
    LoadedProcessor saver(library.folder.path());
    editLikeAUser(saver->engine);
    const auto blob = stateOf(*saver);

    LoadedProcessor restorer(library.folder.path());
    // The restore follows this load without a wait, so it has to win over a request made earlier.
    restorer->loadInstrument(-1, library.otherPath, {}, false);
    restorer->setStateInformation(blob.getData(), (int)blob.getSize());
    // The engine may still hold another instrument here, so the save has to answer from the
    // restore that is waiting.
    EXPECT_EQ(stateOf(*restorer), blob);  // the loader has not got to it yet
    ASSERT_TRUE(waitForLoader(*restorer));
    EXPECT_EQ(stateOf(*restorer), blob);

    // A program change after a restore supersedes it.
    restorer->setStateInformation(blob.getData(), (int)blob.getSize());
    // Again there is no wait after the restore, so the later request must win over one that may be
    // queued or running.
    restorer->setCurrentProgram(1);
    ASSERT_TRUE(waitForLoader(*restorer));
    EXPECT_EQ(restorer->currentInstrument().path, library.otherPath);
    EXPECT_NE(stateOf(*restorer), blob);
}

TEST(StateTest, DamagedBlobsApplyOnlyWhatTheyHoldWhole)
{
    StateFolder library;
    LoadedProcessor saver(library.folder.path());
    editLikeAUser(saver->engine);
    const auto good = stateOf(*saver);
    const auto pathBytes = library.mainPath.getNumBytesAsUTF8() + 1;
    // Turns an offset counted from the start of the settings into one in the whole blob. The group
    // count is at settingsBytes and the current group four bytes on.
    const auto recordsAt = [&](size_t offset) { return pathBytes + offset; };

    const auto cut = [&](size_t size)
    {
        juce::MemoryBlock blob(good);
        blob.setSize(size);
        return blob;
    };
    // Changes one word in a copy of the good blob. The path can have any length, so the word may
    // be unaligned and is written with memcpy.
    const auto withWord = [&](size_t offset, uint32_t value)
    {
        juce::MemoryBlock blob(good);
        std::memcpy(static_cast<uint8_t*>(blob.getData()) + recordsAt(offset), &value, 4);
        return blob;
    };
    const auto withFloat = [&](size_t offset, float value)
    {
        uint32_t bits;
        std::memcpy(&bits, &value, 4);
        return withWord(offset, bits);
    };
    const auto withTail = [&](size_t extra)
    {
        juce::MemoryBlock blob(good);
        blob.setSize(good.getSize() + extra, true);
        return blob;
    };

    uint32_t nan;
    const float quietNan = std::numeric_limits<float>::quiet_NaN();
    std::memcpy(&nan, &quietNan, 4);
    juce::MemoryBlock notUtf8;
    notUtf8.append("\xff\xfe/x.qse", 8);
    notUtf8.append(static_cast<const uint8_t*>(good.getData()) + pathBytes, good.getSize() - pathBytes);
    juce::MemoryBlock missingFile;
    const juce::String gonePath = library.folder.path() + "/Gone.qse";
    missingFile.append(gonePath.toRawUTF8(), gonePath.getNumBytesAsUTF8() + 1);
    missingFile.append(static_cast<const uint8_t*>(good.getData()) + pathBytes, good.getSize() - pathBytes);

    constexpr int currentFromBlob = -2;  // the saved current group (1) when groups apply, else unchanged
    struct Case
    {
        const char* what;
        juce::MemoryBlock blob;
        bool settingsApplied;
        bool groupsApplied;
        // With these defaults a row has no special word, as -1 matches no index. The marker for
        // the current group is -2 because one row really expects -1.
        int current = currentFromBlob;
        int keptWord = -1;     // a restored word whose saved value is not put in force
        int clampedWord = -1;  // a restored word brought into its range
        float clampedTo = 0.0f;
    };
    // Settings need their whole record; groups need the count, the index and all records, and a
    // count equal to the instrument's. One byte short therefore loses all three groups, not just
    // the last, while the settings still apply. An index of 3 among three groups gives -1, but the
    // records are taken.
    const Case cases[] = {
        {"whole", good, true, true},
        {"cut inside the path", cut(5), false, false},
        {"cut right after the path", cut(pathBytes), false, false},
        {"cut inside the settings", cut(recordsAt(300)), false, false},
        {"settings only", cut(recordsAt(settingsBytes)), true, false},
        {"group count without index", cut(recordsAt(settingsBytes + 4)), true, false},
        {"one group record short", cut(good.getSize() - groupBytes), true, false},
        {"one byte short", cut(good.getSize() - 1), true, false},
        {"bytes after the last record", withTail(100), true, true},
        {"huge group count", withWord(settingsBytes, 0x7FFFFFFF), true, false},
        {"negative group count", withWord(settingsBytes, 0xFFFFFFFF), true, false},
        {"current group out of range", withWord(settingsBytes + 4, 3), true, true, -1},
        {"path not UTF-8", notUtf8, false, false},
        {"instrument file gone", missingFile, false, false},
        {"gain not a number", withWord(48, nan), true, true, currentFromBlob, 12},
        {"cutoff far above its range", withFloat(96, 1.0e30f), true, true, currentFromBlob, -1, 24, 1.0f},
        {"pan below its range", withFloat(52, -7.0f), true, true, currentFromBlob, -1, 13, -1.0f},
    };

    const EngineView saved(saver->engine);
    for (const auto& c : cases)
    {
        // Each row gets a new processor, so values restored by one row cannot make the next one
        // pass.
        LoadedProcessor restorer(library.folder.path());
        const EngineView before(restorer->engine);
        restorer->setStateInformation(c.blob.getData(), (int)c.blob.getSize());
        ASSERT_TRUE(waitForLoader(*restorer)) << c.what;
        const EngineView after(restorer->engine);

        // This holds for the rows that apply nothing too: Main was loaded at the start and a
        // failed restore leaves it in place.
        EXPECT_EQ(restorer->currentInstrument().path, library.mainPath) << c.what;
        for (int word = 0; word < (int)settingsBytes / 4; ++word)
        {
            // Neither view has this value: the blob asks for a cutoff of 1.0e30 and gets 1, or for
            // a pan of -7 and gets -1.
            if (word == c.clampedWord)
            {
                float value;
                std::memcpy(&value, after.settings.data() + 4 * word, 4);
                EXPECT_EQ(value, c.clampedTo) << c.what;
                continue;
            }
            // A NaN gain is refused alone: word 12 keeps the file's value while the other restored
            // words take the saved ones.
            const bool takesSaved = c.settingsApplied && isRestoredWord(word) && word != c.keptWord;
            EXPECT_EQ(after.word(word), takesSaved ? saved.word(word) : before.word(word))
                << c.what << ", word " << word;
        }
        EXPECT_EQ(after.groups, c.groupsApplied ? saved.groups : before.groups) << c.what;
        EXPECT_EQ(after.active, c.groupsApplied ? saved.active : before.active) << c.what;
        const int expectedCurrent = c.current != currentFromBlob ? c.current : c.groupsApplied ? 1 : before.current;
        EXPECT_EQ(after.current, expectedCurrent) << c.what;

        Block block;
        block.note(69, 100).render(*restorer);
        EXPECT_TRUE(isClean(block.audio)) << c.what;
    }
}

TEST(StateTest, RandomBlobsNeverCrash)
{
    StateFolder library;
    LoadedProcessor processor(library.folder.path());
    const auto path = library.mainPath;
    ASSERT_EQ(processor->currentInstrument().path, path);
    const EngineView fromFile(processor->engine);
    std::vector<int> zoneCounts;
    for (int g = 0; g < processor->engine.groupCount(); ++g)
        zoneCounts.push_back(processor->engine.groupAt(g)->zoneCount());

    // The float words of the master settings, with the range the record gives them where it
    // gives one (pan -1..1; LFO depth, reverb and cutoff 0..1).
    struct FloatWord
    {
        int word;
        float lowest, highest;
    };
    // The largest finite float; with its negative it makes bounds that accept any finite value,
    // for words without a range of their own.
    constexpr float any = std::numeric_limits<float>::max();
    const FloatWord floatWords[] = {
        {11, -any, any},    // glide time
        {12, -any, any},    // gain
        {13, -1.0f, 1.0f},  // pan
        {17, -any, any},    // LFO rate
        {18, 0.0f, 1.0f},   // LFO depth
        {19, 0.0f, 1.0f},   // reverb
        {24, 0.0f, 1.0f},   // filter cutoff
    };

    // The fixed seed gives the same blobs on each run, so the trial number of a failure is enough
    // to find it again.
    std::mt19937 random(20240611);
    // Even trials start with Main's path, so noise that is long enough is taken as its records;
    // odd ones are noise from the first byte. One processor takes them all, so settings restored
    // by one trial are still there in the next.
    for (int trial = 0; trial < 64; ++trial)
    {
        SCOPED_TRACE("trial " + std::to_string(trial));
        juce::MemoryBlock blob;
        if (trial % 2 == 0)
            blob.append(path.toRawUTF8(), path.getNumBytesAsUTF8() + 1);  // a real instrument, then noise
        std::vector<uint8_t> noise(random() % 4000);
        for (auto& byte : noise)
            byte = (uint8_t)random();
        blob.append(noise.data(), noise.size());
        processor->setStateInformation(blob.getData(), (int)blob.getSize());
        ASSERT_TRUE(waitForLoader(*processor));

        // Noise names no instrument file: Main plays on, whole, with the voice-pool, colour and
        // reserved words its file gave it.
        EXPECT_EQ(processor->currentInstrument().path, path);
        // A difference has to stop the test here, because the loop below indexes zoneCounts by
        // group.
        ASSERT_EQ(processor->engine.groupCount(), (int)zoneCounts.size());
        for (int g = 0; g < processor->engine.groupCount(); ++g)
            EXPECT_EQ(processor->engine.groupAt(g)->zoneCount(), zoneCounts[(size_t)g]) << "group " << g;
        const EngineView now(processor->engine);
        for (int word = 0; word < (int)settingsBytes / 4; ++word)
            if (!isRestoredWord(word))
                EXPECT_EQ(now.word(word), fromFile.word(word)) << "word " << word;
        for (const auto& f : floatWords)
        {
            float value;
            std::memcpy(&value, now.settings.data() + 4 * f.word, 4);
            EXPECT_TRUE(std::isfinite(value)) << "word " << f.word << " is " << value;
            // A subnormal, told by its bits (this thread may treat subnormals as zero).
            const uint32_t bits = now.word(f.word);
            // Zero exponent bits with a nonzero fraction make a subnormal: 0x00000001 is one,
            // while 0x00000000 and 0x80000000, the two zeros, pass.
            EXPECT_FALSE((bits & 0x7F800000u) == 0 && (bits & 0x007FFFFFu) != 0)
                << "word " << f.word << " is subnormal";
            EXPECT_GE(value, f.lowest) << "word " << f.word;
            EXPECT_LE(value, f.highest) << "word " << f.word;
        }

        Block block;
        block.note(69, 100).render(*processor);
        EXPECT_TRUE(isClean(block.audio));

        // What a save holds now is what it restores: the same state, byte for byte.
        const auto saved = stateOf(*processor);
        LoadedProcessor restorer(library.folder.path());
        restorer->setStateInformation(saved.getData(), (int)saved.getSize());
        ASSERT_TRUE(waitForLoader(*restorer));
        EXPECT_EQ(stateOf(*restorer), saved);
        // The view was taken before the note, so playing must not have changed the restored
        // settings either.
        EXPECT_EQ(EngineView(restorer->engine).settings, now.settings);
    }
}
}  // namespace
