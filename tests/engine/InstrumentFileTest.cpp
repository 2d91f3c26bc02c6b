/*
 * Exercises instrument files from end to end: a file is put in a temporary folder, a QInstrument
 * loads it, and the groups, zones, sample memory, voices and warnings that result are compared
 * with known values. Well-formed files come from writeInstrument, which turns a
 * QInstrumentDescription into bytes; damaged ones are laid out field by field with RawInstrument
 * or cut from a good file. Sample files hold ramps, so a value read from a zone's memory tells
 * which frame and channel it came from. A ScriptedDelegate, set before the load it watches,
 * records the callbacks and can answer a request for a missing sample or cancel. Instruments that
 * have already rendered are suspended around a reload.
 */
#include "InstrumentFixture.h"
#include "format/QInstrumentWriter.h"
#include "instrument/QInstrument.h"
#include "platform/QPlatform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <tuple>
#include <vector>

using namespace instrumentfixture;
using wavfixture::TempFolder;

namespace
{
// Records every callback; locate requests get `answer` copied in as is (no terminator added),
// and the progress call numbered cancelOnCall (from 1) cancels the load.
class ScriptedDelegate : public QSEDelegate
{
public:
    // The count is compared after the push, so the first call is number 1. With cancelOnCall at 0
    // the comparison never matches and the load is never cancelled. Clearing fractions restarts
    // the numbering.
    bool loadProgress(float fraction, const std::string& groupName, const std::string& sampleName) override
    {
        // This vector doubles as the call counter, so a test that reuses the delegate for another
        // load must clear it to cancel at the same point again.
        fractions.push_back(fraction);
        progressNames.push_back(groupName + "|" + sampleName);
        return static_cast<int>(fractions.size()) != cancelOnCall;
    }
    bool unusedQuery() override { return true; }
    void groupsChanged() override {}
    // The copy is bounded by answerSize, the room the caller gives. A shorter answer leaves the
    // rest of the buffer as the caller passed it, and an empty one writes nothing.
    void locateSample(const std::string& path, char* answer) override
    {
        locatePaths.push_back(path);
        std::copy_n(locateAnswer.begin(), std::min(locateAnswer.size(), QSEDelegate::answerSize), answer);
    }
    void settingsChanged() override {}
    void unusedNotice() override {}
    void loadWarning(const std::string& text) override { warnings.push_back(text); }

    int cancelOnCall = 0;
    std::string locateAnswer;
    std::vector<float> fractions;
    std::vector<std::string> progressNames;
    std::vector<std::string> locatePaths;
    std::vector<std::string> warnings;
};

// Uses EXPECT because ASSERT needs a function that returns void. A failed write is therefore
// reported with the writer's own error text, and the path is still returned to the load that
// follows.
std::string writeOrFail(const QInstrumentDescription& description, const std::string& path, bool embed)
{
    std::string error;
    EXPECT_TRUE(writeInstrument(description, path, embed, error)) << error;
    return path;
}

// The sample a ramp() sound holds at interleaved index i.
int16_t rampSample(int base, int channels, size_t index)
{
    // Integer division turns the interleaved index into a frame number, and the remainder picks
    // the channel, which adds 1000 for the second one. With base 5000 and two channels, index 3 is
    // frame 1 of channel 1: 5000 + 1 + 1000 = 6001.
    return static_cast<int16_t>(base + static_cast<int>(index) / channels
                                + 1000 * (static_cast<int>(index) % channels));
}

// Checks the zone's memory holds the ramp's first `frames` frames, then silence.
void expectRamp(const QZone& zone, int base, int channels, size_t frames)
{
    // An ASSERT here leaves only this helper, not the calling test, so the caller goes on to its
    // next check after a mismatch.
    ASSERT_EQ(zone.mono, channels == 1);
    // framesHeld counts frames while the sample memory is interleaved, so a stereo zone holding
    // 300 frames is checked over 600 values.
    const size_t held = static_cast<size_t>(zone.framesHeld()) * static_cast<size_t>(channels);
    for (size_t i = 0; i < held; ++i)
    {
        // Frames past the expected count must be zero rather than merely ignored. For a stereo
        // zone with 256 expected frames, the ramp ends at index 511 and silence is required from
        // index 512.
        const int16_t expected = i < frames * static_cast<size_t>(channels) ? rampSample(base, channels, i) : 0;
        if (zone.sixteenBit)
            ASSERT_EQ(zone.samples16()[i], expected) << "sample " << i;
        else
            ASSERT_EQ(zone.samplesFloat()[i], expected / 32768.0f)
                << "sample " << i;  // exact: a 16-bit value scaled by 2^-15
    }
}

// Compares the raw memory of two records, so reserved bytes and padding count too, and a float
// differing only in the sign of zero is a difference. It suits plain records without pointers.
bool sameBytes(const auto& a, const auto& b)
{
    // The two parameter types are deduced separately, so without this check memcmp could read past
    // the end of the smaller record.
    static_assert(sizeof a == sizeof b);
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Fills the reserved bytes with a pattern that depends on position and wraps at 256: seed 3 gives
// 3, 10, 17 and so on. Bytes that are dropped, zeroed or shifted on the way through a file then
// show up in sameBytes.
template <typename Record>
void fillReserved(Record& record, uint8_t seed)
{
    for (size_t i = 0; i < sizeof record.reserved; ++i)
        record.reserved[i] = static_cast<uint8_t>(seed + i * 7);
}

// Turns the active list, which hands out group pointers, into group positions by comparing
// addresses. The result keeps the order of the active list, so a test comparing it with {1, 2}
// checks the order of activation as well.
std::vector<int> activeIndices(const QInstrument& instrument)
{
    std::vector<int> indices;
    for (int a = 0; a < instrument.activeGroupCount(); ++a)
        for (int g = 0; g < instrument.groupCount(); ++g)
            if (instrument.groupAt(g) == instrument.activeGroupAt(a))
                indices.push_back(g);
    return indices;
}

// An instrument of `groups` groups, each with `zones` zones naming missing samples.
QInstrumentDescription missingSamples(int groups, int zones)
{
    QInstrumentDescription description;
    description.settings = wholeSoundSettings();
    for (int g = 0; g < groups; ++g)
    {
        // The reference stays valid while the zones are added, since only this group's own vector
        // grows until the next pass of the outer loop.
        QGroupDescription& group = description.groups.emplace_back();
        group.name = "G" + std::to_string(g);
        // Zone z answers key z alone, and its name carries both group and zone number, so a
        // recorded path or progress name identifies the zone it belongs to.
        for (int z = 0; z < zones; ++z)
            group.zones.push_back(
                {"missing" + std::to_string(g) + "_" + std::to_string(z) + ".wav", "", wholeZone(10, z, z)});
    }
    return description;
}
}  // namespace

// A new instrument has one group and the name Untitled. Finding both after the load shows that the
// file is opened before anything is cleared, unlike the next test, where an opened file turns out
// to be invalid.
TEST(InstrumentFile, AFileThatCannotBeOpenedLeavesTheInstrumentUnchanged)
{
    TempFolder folder;
    QInstrument instrument;
    EXPECT_FALSE(instrument.loadFile(folder.file("absent.qse").string()));
    EXPECT_EQ(instrument.name(), "Untitled");
    ASSERT_EQ(instrument.groupCount(), 1);
    EXPECT_EQ(instrument.currentGroupIndex(), 0);
    EXPECT_EQ(instrument.activeGroupCount(), 1);
    EXPECT_EQ(instrument.queuedEventCount(), 0);  // no controller reset either
}

// Once the file is open the old groups are gone even if the magic or version is rejected. The
// settings are never reached in that case, so there is nothing to rebuild the voice pool from and
// it must stay as it was.
TEST(InstrumentFile, WrongMagicOrVersionFailsWithNoGroupsAndTheSameVoicePool)
{
    const Bytes valid = RawInstrument().head(false).i32(0).bytes;
    // Bytes 0 to 3 are the magic and 4 to 7 the version, low byte first. Writing 199 into byte 4
    // lowers the version by one, and 0x80 in byte 7 sets its sign bit.
    const std::vector<std::pair<const char*, std::function<void(Bytes&)>>> damages = {
        {"fourth magic byte not a space", [](Bytes& b) { b[3] = 0; }},
        {"lower-case magic", [](Bytes& b) { b[0] = 'q'; }},
        {"version 199", [](Bytes& b) { b[4] = 199; }},
        {"negative version", [](Bytes& b) { b[7] = 0x80; }},
        {"cut inside the version", [](Bytes& b) { b.resize(6); }},
        {"cut inside the magic", [](Bytes& b) { b.resize(3); }},
        {"empty file", [](Bytes& b) { b.clear(); }},
    };
    TempFolder folder;
    for (const auto& [label, damage] : damages)
    {
        // Each damage works on a fresh copy, so the cases do not add up.
        Bytes bytes = valid;
        damage(bytes);
        const std::string path = folder.write("damaged.qse", bytes);
        QInstrument instrument;
        // The address is remembered as well as the count, because a pool rebuilt with the same
        // number of voices would pass a check of the count alone.
        const QVoice* firstVoice = instrument.voiceAt(0);
        const int voices = instrument.voiceCount();

        EXPECT_FALSE(instrument.loadFile(path)) << label;
        EXPECT_EQ(instrument.groupCount(), 0) << label;
        EXPECT_EQ(instrument.currentGroup(), nullptr) << label;
        EXPECT_EQ(instrument.activeGroupCount(), 0) << label;
        EXPECT_EQ(instrument.voiceAt(0), firstVoice) << label;
        EXPECT_EQ(instrument.voiceCount(), voices) << label;
        EXPECT_GT(instrument.queuedEventCount(), 0) << label;  // the controller reset is queued
    }
}

TEST(InstrumentFile, AFailedLoadLeavesNoVoiceOnTheZonesItDestroyed)
{
    // Voices that played the instrument a failed load clears keep no pointer to its zones: a
    // render asks even stopped voices where their zone plays.
    TempFolder folder;
    const std::string wav = folder.write("tone.wav", ramp(2000, 3000));
    QInstrumentDescription description;
    description.settings = wholeSoundSettings();
    description.groups.push_back({"Tone", {}, {{"tone.wav", wav, wholeZone(2000, 0, 127)}}});
    // Embedded, so the zones read from the instrument file itself and a later load has both zones
    // and an open file to let go of.
    const std::string playable = writeOrFail(description, folder.file("tone.qse").string(), true);
    std::filesystem::create_directory(folder.file("folder.qse"));
    const std::pair<const char*, std::string> failures[] = {
        {"not an instrument", folder.write("text.qse", Bytes{'t', 'e', 'x', 't'})},
        {"a folder", folder.file("folder.qse").string()},
    };
    for (const auto& [label, path] : failures)
    {
        SCOPED_TRACE(label);
        QInstrument instrument;
        ASSERT_TRUE(instrument.loadFile(playable));
        std::vector<float> left(64), right(64);
        float* outputs[] = {left.data(), right.data()};
        // 0x90 is the MIDI note-on status. Three keys start several voices, so the later loop does
        // not depend on voice 0 alone being detached.
        for (int key : {60, 61, 62})
            instrument.queueMidi(0x90, 0, key, 100, 0);
        // The queued notes take effect during a render. Without this call no voice would have a
        // zone yet and the check after the failed load would prove nothing.
        instrument.render(outputs, 2, 64);
        ASSERT_NE(instrument.voiceAt(0)->zone(), nullptr);

        // The instrument has already rendered, and the load may destroy zones its voices point to,
        // so it is suspended for the length of the load and released before the next render.
        instrument.setSuspended(true);
        EXPECT_FALSE(instrument.loadFile(path));
        instrument.setSuspended(false);
        // A folder is not opened as a file at all: that load fails before it clears anything,
        // and the instrument keeps its group and its voices their zones.
        if (std::string(label) == "a folder")
        {
            EXPECT_EQ(instrument.groupCount(), 1);
            instrument.render(outputs, 2, 64);
            continue;
        }
        EXPECT_EQ(instrument.groupCount(), 0);
        // Goes through the whole pool, not just the voices that were started, since a render also
        // visits voices that have stopped.
        for (int v = 0; v < instrument.voiceCount(); ++v)
        {
            EXPECT_EQ(instrument.voiceAt(v)->zone(), nullptr) << "voice " << v;
            EXPECT_FALSE(instrument.voiceAt(v)->isActive()) << "voice " << v;
        }
        // This render is the real test of the detaching: a voice still pointing at a destroyed
        // zone would be followed here. The left buffer was last written while notes were held, so
        // zeros must come from this call.
        instrument.render(outputs, 2, 64);
        EXPECT_TRUE(std::all_of(left.begin(), left.end(), [](float value) { return value == 0.0f; }));
    }
}

// The header reader ignores the version that loadFile insists on, so the name and colour of a file
// that cannot be loaded can still be shown. The same file is given to both to pin that difference.
TEST(InstrumentFile, HeaderReaderTakesAnyVersionAndAnswersTheColour)
{
    QInstrumentSettings settings = wholeSoundSettings();
    // The value is above the largest int32_t, so it is written as unsigned and cast; the colour is
    // then negative (-13408615) but keeps its top byte.
    settings.colour = static_cast<int32_t>(0xFF336699u);
    Bytes old = RawInstrument().head(false, settings).i32(0).bytes;
    old[4] = 199;
    TempFolder folder;
    const std::string oldPath = folder.write("old.qse", old);
    Bytes wrongMagic = old;
    wrongMagic[3] = '!';
    const std::string wrongPath = folder.write("wrong.qse", wrongMagic);

    QInstrument instrument;
    std::string text = "unchanged";
    // The flag chooses the text that is returned: false gives the name, true the company. The
    // colour is the return value in both cases.
    EXPECT_EQ(instrument.readInstrumentHeader(oldPath, false, text), static_cast<int32_t>(0xFF336699u));
    EXPECT_EQ(text, "Raw");
    EXPECT_EQ(instrument.readInstrumentHeader(oldPath, true, text), static_cast<int32_t>(0xFF336699u));
    EXPECT_EQ(text, "Maker");
    EXPECT_FALSE(instrument.loadFile(oldPath));

    text = "unchanged";
    // Failure is answered with 0, which a file with colour 0 would also give. The untouched text
    // is what tells the two apart here.
    EXPECT_EQ(instrument.readInstrumentHeader(wrongPath, true, text), 0);
    EXPECT_EQ(text, "unchanged");
    EXPECT_EQ(instrument.readInstrumentHeader(folder.file("absent.qse").string(), true, text), 0);
    EXPECT_EQ(text, "unchanged");
}

TEST(InstrumentFile, ZonesOfOneEmbeddedSampleNameShareTheDataStoredOnce)
{
    TempFolder folder;
    const std::string shared = folder.write("shared.wav", ramp(50, 100));
    const std::string other = folder.write("other.wav", ramp(30, 5000, 2));
    QInstrumentDescription description;
    description.settings = wholeSoundSettings();
    QGroupDescription& group = description.groups.emplace_back();
    group.name = "Drums";
    // Three zones give the same sample name and source file but different keys, so the records
    // must stay separate while the sound is shared.
    for (int key : {10, 20, 30})
        group.zones.push_back({"Hits\\shared.wav", shared, wholeZone(50, key, key)});
    group.zones.push_back({"other.wav", other, wholeZone(30, 40, 40)});

    // Both files come from one description and differ only in the embed argument, so the
    // difference in size is the stored sound data.
    const std::string embeddedPath = writeOrFail(description, folder.file("embedded.qse").string(), true);
    const std::string referencingPath = writeOrFail(description, folder.file("referencing.qse").string(), false);
    // Each name's sound (header and 16-bit frames) appears once, however many zones use it.
    const size_t storedSounds = (24 + 50 * 2) + (24 + 30 * 2 * 2);
    // The mono sound takes 24 + 100 = 124 bytes and the stereo one 24 + 120 = 144, together 268.
    // Storing the shared sound for each of its three zones would add another 248.
    EXPECT_EQ(readBytes(embeddedPath).size(), readBytes(referencingPath).size() + storedSounds);

    QInstrument instrument;
    ASSERT_TRUE(instrument.loadFile(embeddedPath));
    ASSERT_EQ(instrument.groupCount(), 1);
    const QGroup& loaded = *instrument.groupAt(0);
    ASSERT_EQ(loaded.zoneCount(), 4);
    for (int z = 0; z < 3; ++z)
    {
        // The keys 10, 20 and 30 in order show that each zone got its own record, although only
        // the first of the three is followed by sound data in the file.
        EXPECT_EQ(loaded.zoneAt(z)->settings.keyLow, 10 * (z + 1));
        EXPECT_EQ(loaded.zoneAt(z)->sound->frameCount(), 50u);
        expectRamp(*loaded.zoneAt(z), 100, 1, 50);
    }
    // The sound after the shared ones reads correctly only if the loader skipped no bytes, and
    // expected none, for the repeated names.
    expectRamp(*loaded.zoneAt(3), 5000, 2, 30);
}

// Whatever positions a file holds, the loaded zone keeps start < end <= last frame and start <=
// loopStart < loopEnd <= end, so the zone and its loop are never empty.
TEST(InstrumentFile, ZonePositionsAreClampedToTheSound)
{
    struct Case
    {
        uint64_t start, end, loopStart, loopEnd;
        uint64_t clampedStart, clampedEnd, clampedLoopStart, clampedLoopEnd;
    };
    // The sound has 1000 frames, which makes 999 the highest end. In the second row the loop start
    // rises from 5 to 10 and the loop end falls from 700 to 500; in the last, loop start 999 drops
    // to 998 to stay below the loop end.
    const Case cases[] = {
        {5000, 0, 2000, 3000, 0, 1, 0, 1},    // end 0 becomes 1, start falls below it, loops follow
        {10, 500, 5, 700, 10, 500, 10, 500},  // the loop is pulled inside the zone
        {0, 5000, 0, 0, 0, 999, 0, 1},        // past the last frame; loop end 0 becomes 1
        {998, 999, 999, 999, 998, 999, 998, 999},
    };
    TempFolder folder;
    const std::string wav = folder.write("thousand.wav", ramp(1000, 0));
    // One instrument serves all the cases, so each load also has to replace the positions left by
    // the one before.
    QInstrument instrument;
    for (const Case& c : cases)
    {
        QInstrumentDescription description;
        description.settings = wholeSoundSettings();
        QZoneSettings zone = wholeZone(1000, 60, 60);
        zone.start = c.start;
        zone.end = c.end;
        zone.loopStart = c.loopStart;
        zone.loopEnd = c.loopEnd;
        description.groups.push_back({"G", {}, {{"thousand.wav", wav, zone}}});
        // Written without embedding, so the instrument keeps no handle on clamp.qse and the next
        // case can write the same path again.
        ASSERT_TRUE(instrument.loadFile(writeOrFail(description, folder.file("clamp.qse").string(), false)));
        const QZoneSettings& loaded = instrument.groupAt(0)->zoneAt(0)->settings;
        EXPECT_EQ(loaded.start, c.clampedStart) << c.start << "/" << c.end;
        EXPECT_EQ(loaded.end, c.clampedEnd) << c.start << "/" << c.end;
        EXPECT_EQ(loaded.loopStart, c.clampedLoopStart) << c.start << "/" << c.end;
        EXPECT_EQ(loaded.loopEnd, c.clampedLoopEnd) << c.start << "/" << c.end;
    }
}

// The limit belongs to a load, not to a group: six zones lack their sample, three requests are
// made, and the remaining zones are dropped without asking.
TEST(InstrumentFile, MissingSamplesAskTheDelegateAtMostThreeTimes)
{
    TempFolder folder;
    const std::string path = writeOrFail(missingSamples(2, 3), folder.file("missing.qse").string(), false);
    // None of the answers leads to a sound. The second fills the whole answer buffer without a
    // zero byte, so the loader has to stop at answerSize by itself rather than search for a
    // terminator.
    const std::pair<const char*, std::string> answers[] = {
        {"empty answer", ""},
        {"answer without a terminator", std::string(QSEDelegate::answerSize, 'x')},
        {"answer naming another missing file", folder.file("also-missing.wav").string()},
    };
    for (const auto& [label, answer] : answers)
    {
        // A new instrument and delegate for each answer keep the requests of one case from
        // counting in the next.
        QInstrument instrument;
        ScriptedDelegate delegate;
        delegate.locateAnswer = answer;
        instrument.setDelegate(&delegate);
        // Missing samples do not make the load fail. The instrument keeps its groups, without the
        // zones whose sound was not found.
        EXPECT_TRUE(instrument.loadFile(path)) << label;
        ASSERT_EQ(delegate.locatePaths.size(), 3u) << label;
        // The delegate hears the path that failed, as this machine opens it.
        EXPECT_EQ(delegate.locatePaths[0], folder.file("missing0_0.wav").string()) << label;
        ASSERT_EQ(instrument.groupCount(), 2) << label;
        EXPECT_EQ(instrument.groupAt(0)->zoneCount() + instrument.groupAt(1)->zoneCount(), 0) << label;
        EXPECT_EQ(delegate.fractions.size(), 6u) << label;  // the load went on to the end
    }
}

TEST(InstrumentFile, ALocatedSampleTakesTheZoneRecord)
{
    TempFolder folder;
    const std::string found = folder.write("found.wav", ramp(20, 300));
    // A referencing file, and an embedded one whose sound header is damaged: both get the sample
    // file the delegate names.
    const std::string referencing = writeOrFail(missingSamples(1, 2), folder.file("missing.qse").string(), false);
    // The record spans the 20 frames found.wav really has, so clamping has no reason to change it,
    // and its low key 50 cannot be mistaken for the keys used by missingSamples.
    QZoneSettings record = wholeZone(20, 50, 52);
    // The sound header claims 3 bytes per sample, which is not accepted. The 8 zero bytes are 4
    // frames at the 2 bytes of the storage setting; the loader steps over them by that size and so
    // finds the zone record behind them.
    const std::string embedded = folder.write("damaged.qse", RawInstrument()
                                                                 .head(true)
                                                                 .i32(1)
                                                                 .group("G", 1)
                                                                 .string("bad")
                                                                 .soundHeader(3, 1, 4)
                                                                 .zeros(8)
                                                                 .value(record)
                                                                 .bytes);

    // Each entry holds the file, the number of zones and the low key expected in the first one.
    // Key 0 comes from missingSamples and key 50 from the hand-written record.
    for (const auto& [path, zones, key] : {std::tuple{referencing, 2, 0}, std::tuple{embedded, 1, 50}})
    {
        QInstrument instrument;
        ScriptedDelegate delegate;
        delegate.locateAnswer = found;
        instrument.setDelegate(&delegate);
        ASSERT_TRUE(instrument.loadFile(path));
        // A located file is not reused for the next missing name: each missing zone makes its own
        // request, two for the referencing file and one for the embedded.
        EXPECT_EQ(delegate.locatePaths.size(), static_cast<size_t>(zones));
        const QGroup& group = *instrument.groupAt(0);
        ASSERT_EQ(group.zoneCount(), zones);
        EXPECT_EQ(group.zoneAt(0)->settings.keyLow, key);
        // The sound takes the path the delegate gave, not the name stored in the file.
        EXPECT_EQ(group.zoneAt(0)->sound->path(), found);
        expectRamp(*group.zoneAt(0), 300, 1, 20);
    }
}

TEST(InstrumentFile, SavedActiveGroupsAreActiveAfterLoadingElseTheFirst)
{
    struct Case
    {
        std::vector<int32_t> savedActive;
        std::vector<int> active;
    };
    // The first row keeps the two saved groups in file order, the second has none saved and falls
    // back to group 0, and the third could be met by either rule.
    const Case cases[] = {{{0, 1, 1}, {1, 2}}, {{0, 0, 0}, {0}}, {{1, 0, 0}, {0}}};
    TempFolder folder;
    QInstrument instrument;
    for (const Case& c : cases)
    {
        // Activity is stored in the group record, so groups without zones are enough.
        QInstrumentDescription description = missingSamples(3, 0);
        for (size_t g = 0; g < c.savedActive.size(); ++g)
            description.groups[g].settings.active = c.savedActive[g];
        ASSERT_TRUE(instrument.loadFile(writeOrFail(description, folder.file("active.qse").string(), false)));
        EXPECT_EQ(activeIndices(instrument), c.active);
        // The current group is the first one even when it is not active, as in the row where
        // groups 1 and 2 are.
        EXPECT_EQ(instrument.currentGroupIndex(), 0);
    }
}

TEST(InstrumentFile, ACancelledLoadKeepsWhatWasReadAndActivatesNothing)
{
    TempFolder folder;
    const std::string wav = folder.write("a.wav", ramp(10, 0));
    QInstrumentDescription description;
    description.name = "Cancelled";
    description.settings = wholeSoundSettings();
    // Two zones per group put calls 1 and 2 in the first group and 3 and 4 in the second, so a
    // cancel at call 4 falls in the middle of a group and before the third is reached.
    for (int g = 0; g < 3; ++g)
        description.groups.push_back(
            {"G" + std::to_string(g), {}, {{"a.wav", wav, wholeZone(10, 0, 0)}, {"a.wav", wav, wholeZone(10, 1, 1)}}});
    QInstrument instrument;
    ScriptedDelegate delegate;
    delegate.cancelOnCall = 4;  // the second zone of the second group
    instrument.setDelegate(&delegate);

    // The referencing file comes first because an embedded load keeps its file open. In the other
    // order cancel.qse would be rewritten while the instrument still held it.
    for (bool embed : {false, true})
    {
        // Calls are numbered by the size of this vector. Left at 4 from the first pass, it would
        // make the next call number 5, and the second load would never be cancelled.
        delegate.fractions.clear();
        // A cancelled load returns false like a failed one, yet unlike a wrong magic it leaves the
        // groups and name read so far.
        EXPECT_FALSE(instrument.loadFile(writeOrFail(description, folder.file("cancel.qse").string(), embed)));
        EXPECT_EQ(instrument.name(), "Cancelled");
        ASSERT_EQ(instrument.groupCount(), 2);
        EXPECT_EQ(instrument.groupAt(0)->zoneCount(), 2);
        // Progress is reported before the zone is read, so the zone announced by the cancelling
        // call is not added and only the one from call 3 remains.
        ASSERT_EQ(instrument.groupAt(1)->zoneCount(), 1);
        EXPECT_EQ(instrument.activeGroupCount(), 0);
        // Points at the last group that was read, not at the first as after a complete load.
        EXPECT_EQ(instrument.currentGroupIndex(), 1);
        // The zones kept still read their sounds: a cancelled embedded load keeps its handle.
        instrument.groupAt(1)->zoneAt(0)->loadWhole();
        expectRamp(*instrument.groupAt(1)->zoneAt(0), 0, 1, 10);
    }
}

TEST(InstrumentFile, ProgressDividesTheLoadByGroupThenZone)
{
    TempFolder folder;
    QInstrumentDescription description = missingSamples(2, 0);
    // The zones are taken from one-group instruments to give the groups different sizes, one and
    // four. Both sets therefore start with missing0_, whichever group they end up in.
    description.groups[0].zones = missingSamples(1, 1).groups[0].zones;
    description.groups[1].zones = missingSamples(1, 4).groups[0].zones;
    QInstrument instrument;
    ScriptedDelegate delegate;
    instrument.setDelegate(&delegate);
    // In the second group, zone 1 of 4 is announced at 1/2 + 1/(4 x 2) = 0.625. The expected
    // fractions are exact in binary, so comparing floats for equality works, and no closing call
    // at 1.0 is made.
    ASSERT_TRUE(instrument.loadFile(writeOrFail(description, folder.file("progress.qse").string(), false)));
    // Group g of G starts at g / G; zone z of Z adds z / (Z x G).
    EXPECT_EQ(delegate.fractions, (std::vector<float>{0.0f, 0.5f, 0.625f, 0.75f, 0.875f}));
    ASSERT_EQ(delegate.progressNames.size(), 5u);
    EXPECT_EQ(delegate.progressNames[0], "G0|missing0_0.wav");
    EXPECT_EQ(delegate.progressNames[4], "G1|missing0_3.wav");
}

// Writes a description, loads the file and compares what describe gives back, record by record,
// then checks the sample memory. A field added to the format needs a value here that differs from
// its default, or its loss would pass unnoticed.
TEST(InstrumentFile, WrittenFilesReadBackTheSameInstrument)
{
    struct Case
    {
        const char* label;
        bool embed;
        bool sixteenBit;
        bool streaming;
    };
    const Case cases[] = {
        {"referencing, 16-bit", false, true, false},       {"referencing, f32, streaming", false, false, true},
        {"embedded, 16-bit", true, true, false},           {"embedded, f32", true, false, false},
        {"embedded, 16-bit, streaming", true, true, true},
    };
    // The sample in a subfolder lets a referencing file prove that relative names with a folder
    // part are resolved from where the instrument file lies.
    TempFolder folder;
    std::filesystem::create_directory(folder.file("Samples"));
    const std::string lead = folder.write("Samples/lead.wav", ramp(300, -200, 2));
    const std::string bass = folder.write("bass.wav", ramp(200, 7000));

    for (const Case& c : cases)
    {
        QInstrumentDescription description;
        description.name = "Round Trip";
        description.company = "Maker Ltd";
        description.settings = wholeSoundSettings(c.sixteenBit);
        // The requested value and the one in effect are set alike, here and for the buffer size,
        // so the settings record still matches byte for byte after a load has applied the request.
        description.settings.diskStreaming = description.settings.requestedDiskStreaming = c.streaming ? 1 : 0;
        description.settings.streamBufferFrames = description.settings.requestedStreamBufferFrames = 256;
        description.settings.colour = 0x7F102030;
        description.settings.gain = -6.5f;
        fillReserved(description.settings, 3);
        description.auxText = "notes";
        // The zero byte in the middle and the values above 127 would be cut or changed if the
        // image were handled as text instead of by its length.
        description.image = {0x89, 'P', 'N', 'G', 0, 1, 2, 255};
        // UTF-8 text. The last letter is written as \x65 because a plain e is a hex digit, and the
        // compiler would take it as part of the \x9F escape before it.
        description.layout = "<panel name=\"Gr\xC3\xBC\xC3\x9F\x65\"/>";

        QGroupSettings leadSettings;
        // With no group saved as active the load would activate the first one by itself. Marking
        // it here means the record already says what the load makes true.
        leadSettings.active = 1;
        leadSettings.transpose = 12.0f;
        fillReserved(leadSettings, 9);
        // Covers all 200 frames of bass.wav, so the load does not clamp the positions and the
        // bytes can be compared unchanged.
        QZoneSettings bassZone = wholeZone(200, 0, 40);
        bassZone.tune = -15.0f;
        fillReserved(bassZone, 17);
        // The first and third zones repeat one sample name with a backslash, and the next group
        // spells it with a forward slash. The ramps checked below show that both spellings reach
        // the same sound.
        description.groups.push_back({"Lead",
                                      leadSettings,
                                      {{"Samples\\lead.wav", lead, wholeZone(300, 60, 80)},
                                       {"bass.wav", bass, bassZone},
                                       {"Samples\\lead.wav", lead, wholeZone(300, 81, 90)}}});
        description.groups.push_back({"", {}, {{"Samples/lead.wav", lead, wholeZone(300, 0, 127)}}});

        const std::string path = writeOrFail(description, folder.file("round.qse").string(), c.embed);
        // The instrument lives for one pass of the loop, so an embedded file's handle is closed
        // before the next case writes round.qse again.
        QInstrument instrument;
        ASSERT_TRUE(instrument.loadFile(path)) << c.label;
        const QInstrumentDescription loaded = describe(instrument);

        EXPECT_EQ(loaded.name, description.name) << c.label;
        EXPECT_EQ(loaded.company, description.company) << c.label;
        EXPECT_TRUE(sameBytes(loaded.settings, description.settings)) << c.label;
        EXPECT_EQ(loaded.auxText, description.auxText) << c.label;
        EXPECT_EQ(loaded.image, description.image) << c.label;
        EXPECT_EQ(loaded.layout, description.layout) << c.label;
        // Stops the test on a mismatch, because the loop below uses the same index in both lists.
        // The zone counts are checked first for the same reason.
        ASSERT_EQ(loaded.groups.size(), description.groups.size()) << c.label;
        for (size_t g = 0; g < loaded.groups.size(); ++g)
        {
            EXPECT_EQ(loaded.groups[g].name, description.groups[g].name) << c.label;
            EXPECT_TRUE(sameBytes(loaded.groups[g].settings, description.groups[g].settings))
                << c.label << " group " << g;
            ASSERT_EQ(loaded.groups[g].zones.size(), description.groups[g].zones.size()) << c.label;
            for (size_t z = 0; z < loaded.groups[g].zones.size(); ++z)
                EXPECT_TRUE(sameBytes(loaded.groups[g].zones[z].settings, description.groups[g].zones[z].settings))
                    << c.label << " zone " << g << "/" << z;
        }

        // In the streaming cases the 300-frame stereo sound is expected up to frame 256 and the
        // 200-frame one in full, since it is shorter than the preload.
        const QGroup& first = *instrument.groupAt(0);
        // With streaming only the preload of 256 frames is held, the rest of it silent.
        const auto heldFrames = [&](size_t frames) { return c.streaming ? std::min<size_t>(frames, 256) : frames; };
        // The first pass checks what the load itself read, then reads the first group's zones
        // again; the second pass checks the result of that reading.
        for (int pass = 0; pass < 2; ++pass)
        {
            SCOPED_TRACE(std::string(c.label) + (pass == 0 ? "" : ", preload read again after the load"));
            expectRamp(*first.zoneAt(0), -200, 2, heldFrames(300));
            expectRamp(*first.zoneAt(1), 7000, 1, heldFrames(200));
            expectRamp(*first.zoneAt(2), -200, 2, heldFrames(300));
            expectRamp(*instrument.groupAt(1)->zoneAt(0), -200, 2, heldFrames(300));
            // The sounds still read after the load: an embedded file's handle stays open.
            for (int z = 0; z < first.zoneCount(); ++z)
            {
                // Each zone is read again in the way its mode calls for, so the second pass can
                // expect the same frames as the first.
                QZone& zone = *first.zoneAt(z);
                if (zone.streaming)
                    zone.loadPreload();
                else
                    zone.loadWhole();
            }
        }
    }
}

#if defined(__linux__)
// Counts the process's open files around each load. Embedded sounds are read through one handle on
// the instrument file, whereas a referencing load ends with no handle kept.
TEST(InstrumentFile, AnEmbeddedFileStaysOpenUntilTheNextLoadReplacesIt)
{
    // Listing the folder opens a handle of its own, which appears in each count alike, so only
    // differences between two counts mean anything.
    const auto openHandles = [] {
        return std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                             std::filesystem::directory_iterator{});
    };
    TempFolder folder;
    const std::string wav = folder.write("a.wav", ramp(10, 0));
    QInstrumentDescription description;
    description.settings = wholeSoundSettings();
    description.groups.push_back({"G", {}, {{"a.wav", wav, wholeZone(10, 0, 0)}}});
    const std::string embedded = writeOrFail(description, folder.file("embedded.qse").string(), true);
    const std::string referencing = writeOrFail(description, folder.file("referencing.qse").string(), false);

    QInstrument instrument;
    // Taken after the files are written and the instrument exists, so that only the loads can
    // change the number.
    const auto before = openHandles();
    ASSERT_TRUE(instrument.loadFile(embedded));
    EXPECT_EQ(openHandles(), before + 1);
    ASSERT_TRUE(instrument.loadFile(embedded));  // the old handle goes with the old zones
    EXPECT_EQ(openHandles(), before + 1);
    ASSERT_TRUE(instrument.loadFile(referencing));
    EXPECT_EQ(openHandles(), before);
}
#endif

// Files with a good magic and version but faulty contents still load. A zone with a bad sound is
// dropped and reading goes on behind it as long as its data size can be worked out; otherwise
// reading ends there, and a warning names the place.
TEST(InstrumentFile, MalformedFilesLoadWhatTheyHoldAndNoMore)
{
    // Spans the 4 frames that the hand-written sounds announce.
    const QZoneSettings record = wholeZone(4, 0, 127);
    // Writes the fields up to and including the auxiliary text, so the next value a case adds is
    // the image length. The byte after the version is the embedded flag.
    const auto headUpToImage = [](RawInstrument& raw) -> RawInstrument& {
        return raw.text("QSE ")
            .i32(200)
            .value(uint8_t{1})
            .string("N")
            .string("C")
            .value(wholeSoundSettings())
            .string("");
    };
    // The data size follows from the header: 2 bytes x 1 channel x 4 frames = 8. The zone record
    // comes after the data, not before it.
    const auto goodZone = [&](RawInstrument& raw, const char* name) -> RawInstrument&
    { return raw.string(name).soundHeader(2, 1, 4).zeros(8).value(record); };
    struct Case
    {
        const char* label;
        std::function<RawInstrument()> build;
        int groups;
        int zonesInFirstGroup;
        // The default accepts any instrument, so a case names a check only when it has more to
        // compare than the counts.
        std::function<void(const QInstrument&)> check = [](const QInstrument&) {};
    };
    constexpr int32_t huge = std::numeric_limits<int32_t>::max();
    const std::vector<Case> cases = {
        {"zero groups", [] { return RawInstrument().head(true).i32(0); }, 0, 0,
         [](const QInstrument& i)
         {
             EXPECT_EQ(i.currentGroup(), nullptr);
             EXPECT_EQ(i.activeGroupCount(), 0);
         }},
        {"negative group count", [] { return RawInstrument().head(true).i32(-7); }, 0, 0},
        {"huge group count",
         [&]
         {
             // Two billion groups are announced and one is present. The loader must stop where the
             // file ends instead of making room for the announced number.
             RawInstrument raw;
             raw.head(true).i32(huge).group("G", 1);
             goodZone(raw, "a");
             return raw;
         },
         1, 1},
        {"huge zone count",
         [&]
         {
             // The second zone has only a name and a record. Its name repeats the first, whose
             // data is stored once, so it is a complete zone and two are expected.
             RawInstrument raw;
             raw.head(true).i32(1).group("G", huge);
             goodZone(raw, "a").string("a").value(record);
             return raw;
         },
         1, 2},
        {"huge extra string count",
         [&]
         {
             // No image, then the layout, then a count far above the two texts that follow.
             // Reading them reaches the end of the file, so no group count is found and no group
             // is made.
             RawInstrument raw;
             headUpToImage(raw).i32(0).string("<l/>").i32(huge).string("x").string("y");
             return raw;
         },
         0, 0},
        {"image longer than the file",
         [&]
         {
             // The announced 2^30 bytes are not there, and the parts behind the image cannot be
             // located without them. The group at the end is therefore not read.
             RawInstrument raw;
             headUpToImage(raw).i32(1 << 30).string("<l/>").i32(0).i32(1).group("G", 0);
             return raw;
         },
         0, 0, [](const QInstrument& i) { EXPECT_TRUE(i.backgroundImage().empty()); }},
        {"negative image length",
         [&]
         {
             // A negative length is treated like one that is too long and not as an empty image,
             // so the group behind it is not read either.
             RawInstrument raw;
             headUpToImage(raw).i32(-1).string("<l/>").i32(0).i32(1).group("G", 0);
             return raw;
         },
         0, 0, [](const QInstrument& i) { EXPECT_TRUE(i.backgroundImage().empty()); }},
        {"name without a terminator",
         [] { return RawInstrument().text("QSE ").i32(200).value(uint8_t{0}).text("Nameless"); }, 0, 0,
         [](const QInstrument& i) { EXPECT_EQ(i.name(), "Nameless"); }},
        {"name longer than its limit",
         [] { return RawInstrument().text("QSE ").i32(200).value(uint8_t{0}).string(std::string(2000, 'n')); }, 0, 0,
         [](const QInstrument& i)
         {
             // The name takes 1024 of the 2000 letters and one more is used up as its end, which
             // leaves 2000 - 1025 = 975 for the company.
             EXPECT_EQ(i.name(), std::string(1024, 'n'));
             EXPECT_EQ(i.company(), std::string(975, 'n'));  // the 1025th byte ended the name
         }},
        {"layout without a terminator",
         [&]
         {
             RawInstrument raw;
             headUpToImage(raw).i32(0).text("<unfinished");
             return raw;
         },
         0, 0, [](const QInstrument& i) { EXPECT_EQ(i.layout(), "<unfinished"); }},
        {"3 bytes per sample",
         [&]
         {
             // The bad sound still has 8 bytes of data by the storage setting, so the loader can
             // step over them and the record and reach the good zone: one of the two announced
             // zones remains.
             RawInstrument raw;
             raw.head(true).i32(1).group("G", 2).string("bad").soundHeader(3, 1, 4).zeros(8).value(record);
             goodZone(raw, "good");
             return raw;
         },
         1, 1},
        {"three channels",
         [&]
         {
             // Three channels are not accepted, but they still count in the size to step over: 4
             // frames x 3 channels x 2 bytes = 24.
             RawInstrument raw;
             raw.head(true).i32(1).group("G", 2).string("bad").soundHeader(2, 3, 4).zeros(24).value(record);
             goodZone(raw, "good");
             return raw;
         },
         1, 1},
        {"sample size unlike the storage setting",
         [&]
         {
             // Stepped over by the setting (2 bytes); the sound itself reads as silence.
             return RawInstrument().head(true).i32(1).group("G", 1).string("f32").soundHeader(4, 1, 4).zeros(8).value(
                 record);
         },
         1, 1},
        {"frames past the end of the file",
         [&]
         {
             // 1000 frames of 2 bytes ask for 2000 bytes, more than the file has left. The second
             // announced zone is not looked for.
             return RawInstrument()
                 .head(true)
                 .i32(1)
                 .group("G", 2)
                 .string("long")
                 .soundHeader(2, 1, 1000)
                 .zeros(8)
                 .value(record);
         },
         1, 0},
        {"huge frame count",
         [&]
         {
             // 2^62 frames x 2 channels x 2 bytes is 2^64, which is 0 in 64 bits. A size check on
             // the plain product would find that nothing is missing and accept the sound.
             return RawInstrument()
                 .head(true)
                 .i32(1)
                 .group("G", 1)
                 .string("huge")
                 .soundHeader(2, 2, uint64_t{1} << 62)
                 .value(record);
         },
         1, 0},
        {"frame bytes overflowing",
         [&]
         {
             // The frame count is 2^63, so multiplying by the two channels already wraps to 0,
             // before the sample size comes in.
             return RawInstrument()
                 .head(true)
                 .i32(1)
                 .group("G", 1)
                 .string("wrap")
                 .soundHeader(2, 2, ~uint64_t{0} / 2 + 1)
                 .value(record);
         },
         1, 0},
        {"negative channel count",
         [&]
         {
             // No data size can be derived from -1 channels, so the start of the next part is
             // unknown. Group H is in the file but is not read, which leaves one group of the two
             // announced.
             return RawInstrument()
                 .head(true)
                 .i32(2)
                 .group("G", 1)
                 .string("neg")
                 .soundHeader(2, -1, 4)
                 .zeros(8)
                 .value(record)
                 .group("H", 0);
         },
         1, 0},
        {"file ending inside a sound header",
         [] { return RawInstrument().head(true).i32(1).group("G", 1).string("cut").zeros(10); }, 1, 0},
    };
    // The files that read as ended before what they announce, and where: the load says so. The
    // others hold everything they announce, damaged or not.
    const std::map<std::string, std::string> endPlaces = {
        {"huge group count", "group 2"},
        {"huge zone count", "zone 3 of group 1"},
        {"huge extra string count", "the extra texts"},
        {"image longer than the file", "the background image"},
        {"negative image length", "the background image"},
        {"name without a terminator", "the header"},
        {"name longer than its limit", "the settings record"},  // the rest of the name made the company
        {"layout without a terminator", "the layout"},
        {"frames past the end of the file", "the sample data of zone 1 of group 1"},
        {"huge frame count", "the sample data of zone 1 of group 1"},
        {"frame bytes overflowing", "the sample data of zone 1 of group 1"},
        {"negative channel count", "the sample data of zone 1 of group 1"},
        {"file ending inside a sound header", "the sample data of zone 1 of group 1"},
    };
    TempFolder folder;
    QInstrument instrument;
    ScriptedDelegate delegate;
    instrument.setDelegate(&delegate);
    for (const Case& c : cases)
    {
        // Kept until the end of the pass because the expected warning quotes the file's length.
        const Bytes bytes = c.build().bytes;
        const std::string path = folder.write("malformed.qse", bytes);
        // The instrument is shared by the cases. Resetting it keeps a name, image or group from
        // the previous file from satisfying this case's checks.
        instrument.setDefaults();
        delegate.warnings.clear();
        // None of these faults makes the load fail, however little could be read.
        EXPECT_TRUE(instrument.loadFile(path)) << c.label;
        ASSERT_EQ(instrument.groupCount(), c.groups) << c.label;
        if (c.groups > 0)
            EXPECT_EQ(instrument.groupAt(0)->zoneCount(), c.zonesInFirstGroup) << c.label;
        c.check(instrument);
        const auto place = endPlaces.find(c.label);
        // A label that is not in the map stands for a file that holds all it announces, and a
        // warning there would be as wrong as a missing one elsewhere.
        if (place == endPlaces.end())
            EXPECT_TRUE(delegate.warnings.empty()) << c.label;
        else
            EXPECT_EQ(delegate.warnings,
                      std::vector<std::string>{"The file ends early at byte " + std::to_string(bytes.size()) + ", in "
                                               + place->second + ": the instrument holds what was read before it."})
                << c.label;
    }
}

// Cuts one embedded file at each possible length, from empty to whole, and requires that what was
// loaded is consistent and can be played. The texts and sounds are kept very short because the
// number of loads equals the file's size in bytes plus one.
TEST(InstrumentFile, EveryTruncationOfAnEmbeddedFileLoadsSanely)
{
    TempFolder folder;
    const std::string mono = folder.write("a.wav", ramp(6, 10));
    const std::string stereo = folder.write("b.wav", ramp(4, 20, 2));
    QInstrumentDescription description;
    description.settings = wholeSoundSettings();
    description.image = {1, 2, 3};
    description.layout = "<l/>";
    description.groups.push_back(
        {"G",
         {},
         {{"a", mono, wholeZone(6, 0, 63)}, {"b", stereo, wholeZone(4, 64, 127)}, {"a", mono, wholeZone(6, 60, 70)}}});
    const Bytes whole = readBytes(writeOrFail(description, folder.file("whole.qse").string(), true));

    QInstrument instrument;
    // Files cut before their settings keep these: a small pool of voices that do not stream.
    instrument.settings() = wholeSoundSettings();
    float left[64];
    float right[64];
    float* outputs[] = {left, right};
    // The upper bound is included, so the last load sees the whole file and the checks after the
    // loop can rely on it.
    for (size_t length = 0; length <= whole.size(); ++length)
    {
        // A new file each time: rewriting one in place makes some file systems flush on every close.
        const std::string path = writeBytes(folder.file("cut" + std::to_string(length) + ".qse"),
                                            Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length)));
        // Four bytes of magic and four of version: length 7 fails and length 8 loads, though it
        // holds nothing else.
        ASSERT_EQ(instrument.loadFile(path), length >= 8) << length;  // magic and version are needed
        ASSERT_LE(instrument.groupCount(), 1) << length;
        for (int g = 0; g < instrument.groupCount(); ++g)
            for (int z = 0; z < instrument.groupAt(g)->zoneCount(); ++z)
            {
                const QZone& zone = *instrument.groupAt(g)->zoneAt(z);
                const uint64_t frames = zone.sound->frameCount();
                // A zone appears in the group only with its sound read completely; one whose data
                // was cut must be absent rather than present and partly filled.
                ASSERT_TRUE(zone.loaded) << length;
                ASSERT_EQ(static_cast<uint64_t>(zone.framesHeld()), frames) << length;
                ASSERT_LT(zone.settings.start, zone.settings.end) << length;
                // The highest end is the last frame, 5 for the sound of 6 frames. The lower limit
                // of 1 allows for a one-frame sound, whose end must still lie above its start.
                ASSERT_LE(zone.settings.end, std::max<uint64_t>(frames - 1, 1)) << length;
                ASSERT_LT(zone.settings.loopStart, zone.settings.loopEnd) << length;
                ASSERT_LE(zone.settings.loopEnd, zone.settings.end) << length;
            }
        // Whatever was loaded plays.
        instrument.queueMidi(0x90, 0, 62, 100, 0);
        // Key 62 lies in the first and third zones, so once both have been read the note reaches
        // the stored sound as well as the zone that reuses it.
        instrument.render(outputs, 2, 64);
        for (int i = 0; i < 64; ++i)
            ASSERT_TRUE(std::isfinite(left[i]) && std::isfinite(right[i])) << length;
        std::error_code ignored;  // a file still open (embedded) may refuse; the folder goes at the end
        std::filesystem::remove(path, ignored);
    }
    // Confirms that the file being cut was a good one. Otherwise the loop could pass with no zones
    // to look at.
    ASSERT_EQ(instrument.groupCount(), 1);
    EXPECT_EQ(instrument.groupAt(0)->zoneCount(), 3);
}

TEST(InstrumentFile, AFileThatEndsEarlyLoadsWhatItHoldsAndSaysWhere)
{
    TempFolder folder;
    const std::string mono = folder.write("a.wav", ramp(6, 10));
    const std::string stereo = folder.write("b.wav", ramp(4, 20, 2));
    QInstrumentDescription description;
    description.name = "Cut";
    description.company = "Maker";
    description.settings = wholeSoundSettings();  // 16-bit storage
    description.image = {1, 2, 3};
    description.layout = "<l/>";
    description.groups.push_back(
        {"G",
         {},
         {{"a", mono, wholeZone(6, 0, 63)}, {"b", stereo, wholeZone(4, 64, 127)}, {"a", mono, wholeZone(6, 60, 70)}}});
    const Bytes whole = readBytes(writeOrFail(description, folder.file("whole.qse").string(), true));

    // Where each part of that file begins: magic, version and embedded flag, then the texts.
    const size_t settings = 4 + 4 + 1 + 4 + 6;
    // The settings start at byte 19: 4 for the magic, 4 for the version, 1 for the flag, then
    // "Cut" and "Maker" with their terminators, 4 and 6. The offsets below build on each other in
    // the same way, so a change to the format moves all the later ones.
    const size_t image = settings + sizeof(QInstrumentSettings) + 1;  // after an empty aux text
    // The image is its 4-byte length followed by 3 bytes; the layout after it is 4 letters and a
    // terminator.
    const size_t layout = image + 4 + 3;
    const size_t extras = layout + 5;
    const size_t groupCount = extras + 4;
    const size_t group = groupCount + 4;
    // The group's name with its terminator takes 2 bytes, then come its record and the 4-byte zone
    // count.
    const size_t zone1 = group + 2 + sizeof(QGroupSettings) + 4;
    const size_t data1 = zone1 + 2;
    const size_t zone2 = data1 + sizeof(QEmbeddedSoundHeader) + 6 * 2 + sizeof(QZoneSettings);
    const size_t data2 = zone2 + 2;
    // The stereo sound has 4 frames x 2 channels x 2 bytes = 16 bytes of data between its header
    // and the zone record.
    const size_t zone3 = data2 + sizeof(QEmbeddedSoundHeader) + 4 * 2 * 2 + sizeof(QZoneSettings);
    // The third zone reuses the name of the first, so it has no sound data and ends with its
    // record. A mismatch means that the offsets are out of date, and the cases below would then
    // cut in the wrong places.
    ASSERT_EQ(zone3 + 2 + sizeof(QZoneSettings), whole.size()) << "the parts as the writer lays them out";

    struct Case
    {
        size_t length;
        const char* place;  // null: the whole file, no warning
    };
    // A cut at the very start of a part is reported as that part, not as the one before it. Within
    // a zone, a cut in the sound header or data names the sample data, while one in the name or
    // record names the zone itself.
    const Case cases[] = {
        {8, "the header"},   // the embedded flag is missing
        {12, "the header"},  // inside the name
        {settings + 10, "the settings record"},
        {image + 2, "the background image"},  // inside its length
        {image + 5, "the background image"},  // inside its bytes
        {layout + 2, "the layout"},
        {extras + 1, "the extra texts"},
        {groupCount, "the group count"},
        {group, "group 1"},  // announced, not there
        {group + 10, "group 1"},
        {zone1 + 1, "zone 1 of group 1"},
        {data1 + 4, "the sample data of zone 1 of group 1"},
        {data1 + sizeof(QEmbeddedSoundHeader) + 3, "the sample data of zone 1 of group 1"},
        {zone2 - 10, "zone 1 of group 1"},  // inside its record
        {data2 + sizeof(QEmbeddedSoundHeader) + 1, "the sample data of zone 2 of group 1"},
        {zone3, "zone 3 of group 1"},
        {whole.size() - 1, "zone 3 of group 1"},
        {whole.size(), nullptr},
    };
    for (const Case& c : cases)
    {
        const std::string path =
            writeBytes(folder.file("cut" + std::to_string(c.length) + ".qse"),
                       Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(c.length)));
        QInstrument instrument;
        ScriptedDelegate delegate;
        instrument.setDelegate(&delegate);
        // No length here is below 8, so magic and version are present and the load succeeds.
        ASSERT_TRUE(instrument.loadFile(path)) << c.length;
        if (c.place == nullptr)
        {
            EXPECT_TRUE(delegate.warnings.empty()) << c.length;
            continue;
        }
        // One warning per load: parts behind the first missing one are not reported as well.
        ASSERT_EQ(delegate.warnings.size(), 1u) << c.length;
        EXPECT_EQ(delegate.warnings[0], "The file ends early at byte " + std::to_string(c.length) + ", in " + c.place
                                            + ": the instrument holds what was read before it.");
    }
}

// An inspection must yield the same settings, groups and zone records as a load to play, while it
// builds no voices and holds no frames. The same instrument can afterwards be loaded for playing.
TEST(InstrumentFile, ALoadToInspectReadsWhatALoadToPlayReadsWithoutVoicesOrSampleMemory)
{
    struct Case
    {
        const char* label;
        bool embed;
        bool streaming;
        int32_t voices;
        int32_t bufferFrames;
        bool alsoPlayed;  // the largest pool is not built here: only the inspection runs
    };
    const Case cases[] = {
        {"referencing", false, false, 4, 4096, true},
        {"embedded, streaming", true, true, 6, 256, true},
        {"embedded, the largest streaming pool", true, true, QInstrument::maxVoiceCount,
         QInstrument::maxStreamBufferFrames, false},
    };
    TempFolder folder;
    const std::string lead = folder.write("lead.wav", ramp(300, -200, 2));
    const std::string bass = folder.write("bass.wav", ramp(200, 7000));

    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        QInstrumentDescription description;
        description.settings = wholeSoundSettings();
        description.settings.diskStreaming = description.settings.requestedDiskStreaming = c.streaming ? 1 : 0;
        // Only the requested fields are set here, for the voices and for the buffer. The values in
        // effect must come from the load, which makes the comparison of the two settings records
        // below meaningful.
        description.settings.requestedVoiceCount = c.voices;
        description.settings.requestedStreamBufferFrames = c.bufferFrames;
        description.groups.push_back({"Lead", {}, {{"lead.wav", lead, wholeZone(300, 0, 60)}}});
        description.groups.push_back({"Bass", {}, {{"bass.wav", bass, wholeZone(200, 0, 127)}}});
        const std::string path = writeOrFail(description, folder.file("inspect.qse").string(), c.embed);

        QInstrument inspected;
        ScriptedDelegate delegate;
        inspected.setDelegate(&delegate);
        inspected.setSuspended(true);
        ASSERT_TRUE(inspected.loadFile(path, QInstrument::LoadPurpose::inspect));
        inspected.setSuspended(false);
        const auto a = describe(inspected);  // before a note changes the groups' state
        EXPECT_EQ(inspected.voiceCount(), 0);
        // Progress is reported during an inspection too, once for each of the two zones.
        EXPECT_EQ(delegate.fractions.size(), 2u);
        for (int g = 0; g < inspected.groupCount(); ++g)
            for (int z = 0; z < inspected.groupAt(g)->zoneCount(); ++z)
            {
                // The zone counts as loaded although it holds no frames. Length and channel count
                // still come from the sample itself, so they can be shown.
                const QZone& zone = *inspected.groupAt(g)->zoneAt(z);
                EXPECT_TRUE(zone.loaded);
                EXPECT_EQ(zone.framesHeld(), 0);
                EXPECT_EQ(zone.sound->frameCount(), g == 0 ? 300u : 200u);
                EXPECT_EQ(zone.sound->channels(), g == 0 ? 2 : 1);
            }

        // Nothing sounds: there is no voice to play a note.
        std::vector<float> left(64, 1.0f), right(64, 1.0f);
        float* outputs[] = {left.data(), right.data()};
        // Key 30 lies in both zones, so the silence is not for want of a zone to match the note.
        inspected.queueMidi(0x90, 0, 30, 100, 0);
        inspected.render(outputs, 2, 64);
        EXPECT_TRUE(std::all_of(left.begin(), left.end(), [](float v) { return v == 0.0f; }));

        if (c.alsoPlayed)
        {
            // Loaded from the same path as the inspection, so any difference between the two
            // descriptions comes from the purpose of the load.
            QInstrument played;
            ASSERT_TRUE(played.loadFile(path));
            const auto b = describe(played);
            EXPECT_TRUE(sameBytes(a.settings, b.settings));
            ASSERT_EQ(a.groups.size(), b.groups.size());
            for (size_t g = 0; g < a.groups.size(); ++g)
            {
                EXPECT_TRUE(sameBytes(a.groups[g].settings, b.groups[g].settings)) << "group " << g;
                ASSERT_EQ(a.groups[g].zones.size(), b.groups[g].zones.size());
                for (size_t z = 0; z < a.groups[g].zones.size(); ++z)
                {
                    EXPECT_EQ(a.groups[g].zones[z].sampleName, b.groups[g].zones[z].sampleName);
                    EXPECT_TRUE(sameBytes(a.groups[g].zones[z].settings, b.groups[g].zones[z].settings));
                }
            }

            // A load to play after the inspection builds the pool and plays again.
            inspected.setSuspended(true);
            ASSERT_TRUE(inspected.loadFile(path));
            inspected.setSuspended(false);
            // The pool has the size requested in the file, 4 or 6 voices, after having been empty.
            EXPECT_EQ(inspected.voiceCount(), c.voices);
            inspected.queueMidi(0x90, 0, 30, 100, 0);
            inspected.render(outputs, 2, 64);
            // The buffer was all zeros after the silent render above, so a value other than zero
            // must come from this note.
            EXPECT_TRUE(std::any_of(left.begin(), left.end(), [](float v) { return v != 0.0f; }));
        }
    }
}
