// The instrument list a processor builds from its folders, and how load requests become loads.
#include "FileText.h"
#include "PluginSettings.h"
#include "PluginTestSupport.h"

#include <cstring>
#include <string>

namespace
{
using namespace plugintest;

// A program number is a position in the sorted list of full paths, so the names, the current index
// and the first load all follow from that order.
TEST(LibraryTest, ProgramsAreTheUsableInstrumentsOfAllFoldersInNaturalOrder)
{
    TempFolder first, second;
    struct Entry
    {
        juce::File folder;
        const char* file;
        const char* name;
        const char* company;
        const char* listedAs;  // nullptr: left out of the list
    };
    // A program shows the instrument's own name, or the file name without its extension when that
    // is empty, as for Nameless. An empty company keeps a file off the list even if it has a name.
    const Entry entries[] = {
        {first / "Strings", "Violin 10.qse", "Violin Ten", "Maker", "Violin Ten"},
        {first / "Strings", "Violin 2.qse", "Violin Two", "Maker", "Violin Two"},
        {first / "strings b", "alto.qse", "Alto", "Maker", "Alto"},
        {first.file(), "Nameless.qse", "", "Maker", "Nameless"},
        {first.file(), "No Company.qse", "Ghost", "", nullptr},
        {second.file(), "Bells.qse", "Bells", "Other Maker", "Bells"},
    };
    for (const auto& e : entries)
    {
        InstrumentRecipe recipe;
        recipe.name = e.name;
        recipe.company = e.company;
        writeTestInstrument(e.folder, e.file, recipe);
    }
    // Files that are not instruments at all: no header, or not even a whole magic number.
    (first / "Broken.qse").replaceWithText("not an instrument");
    (first / "Tiny.qse").replaceWithData("QS", 2);

    // The second folder is quoted, so the scan has to strip the quotes to find Bells.qse.
    const auto searchPath = first.path() + ";\"" + second.path() + "\"";
    LoadedProcessor processor(searchPath);

    // Natural order, case ignored, over the full paths of both folders together.
    juce::StringArray expected;
    for (const auto& e : entries)
        if (e.listedAs != nullptr)
            expected.add(e.folder.getChildFile(e.file).getFullPathName());
    expected.sortNatural();
    EXPECT_EQ(processor->instrumentFiles, expected);
    // Spells out what natural order must mean: 2 comes before 10, where a plain comparison by
    // character would put 10 first.
    EXPECT_LT(expected.indexOf((first / "Strings/Violin 2.qse").getFullPathName()),
              expected.indexOf((first / "Strings/Violin 10.qse").getFullPathName()));

    ASSERT_EQ(processor->getNumPrograms(), expected.size());
    for (const auto& e : entries)
        if (e.listedAs != nullptr)
        {
            const int program = expected.indexOf(e.folder.getChildFile(e.file).getFullPathName());
            EXPECT_EQ(processor->getProgramName(program), e.listedAs) << e.file;
        }

    // The first instrument loads without any request, and the search path is remembered.
    EXPECT_EQ(processor->currentInstrument().path, expected[0]);
    EXPECT_EQ(processor->currentInstrument().index, 0);
    EXPECT_EQ(processor->getCurrentProgram(), 0);
    // The text is stored as it was given, quotes included.
    EXPECT_EQ(processor->settings->getValue(PluginSettings::instrumentFolderKey()), searchPath);
}

// Names from instrument files and banks show as UTF-8 only in its shortest form; other bytes
// show one character each. Either way the text JUCE holds is its own UTF-8, so taking it apart
// (as the list and the menus do) copies no more bytes than were sized for.
TEST(LibraryTest, NamesFromFilesAreUtf8InItsShortestFormOrShownByteByByte)
{
    struct Case
    {
        const char* what;
        std::string bytes;
        juce::String shown;
    };
    const Case cases[] = {
        {"ASCII", "Piano", "Piano"},
        {"UTF-8", "Caf\xc3\xa9 \xe2\x82\xac", juce::String::fromUTF8("Caf\xc3\xa9 \xe2\x82\xac")},
        {"Latin-1", "Caf\xe9", "Caf" + juce::String::charToString(0xe9)},
        {"three-byte character in four bytes", "A\xf0\x8a\x9a\x9a",
         "A" + juce::String::charToString(0xf0) + juce::String::charToString(0x8a) + juce::String::charToString(0x9a)
             + juce::String::charToString(0x9a)},
        {"zero in two bytes", std::string("A\xc0\x80", 3),
         "A" + juce::String::charToString(0xc0) + juce::String::charToString(0x80)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto text = FileText::toString(c.bytes);
        EXPECT_EQ(text, c.shown);
        EXPECT_EQ(text.getNumBytesAsUTF8(), std::strlen(text.toRawUTF8()));
        EXPECT_EQ(text.substring(1), c.shown.substring(1));
    }
}

// The second scan empties the program list but neither stores its folder nor starts a load.
TEST(LibraryTest, AFolderWithoutUsableInstrumentsLeavesTheStoredFolderAlone)
{
    TempFolder usable, unusable;
    writeTestInstrument(usable.file(), "Piano.qse", {});
    InstrumentRecipe noCompany;
    noCompany.company = "";
    writeTestInstrument(unusable.file(), "Ghost.qse", noCompany);

    LoadedProcessor processor(usable.path());
    processor->scanInstrumentFolder(unusable.path());
    EXPECT_EQ(processor->getNumPrograms(), 0);
    // Index 0 is out of range for an empty list and gives an empty name.
    EXPECT_EQ(processor->getProgramName(0), "");
    EXPECT_EQ(processor->settings->getValue(PluginSettings::instrumentFolderKey()), usable.path());
    // Read straight after the scan, without waiting, so a load it had queued would be likely to
    // show here.
    EXPECT_EQ(processor->loaderPool.getNumJobs(), 0);
}

// While one load runs, a newer request takes the place of the one waiting: of programs 0 to 4, 0
// is already running, 1 to 3 are dropped and 4 loads next.
TEST(LibraryTest, QuickProgramChangesLoadTheFirstAndTheLastRequest)
{
    TempFolder folder;
    constexpr int count = 5;
    for (int i = 0; i < count; ++i)
    {
        InstrumentRecipe recipe;
        recipe.name = "Instrument " + std::to_string(i);
        // A different missing file for each instrument makes the chooser titles a record of which
        // loads really ran.
        recipe.missingSample = "missing-" + std::to_string(i) + ".wav";
        writeTestInstrument(folder.file(), "Instrument " + juce::String(i) + ".qse", recipe);
    }

    // Each load stops at its missing sample until the folder chooser is answered, so the first
    // load is still running while the other requests arrive.
    auto processor = std::make_unique<CTLN>();
    auto dialogs = scriptDialogs(*processor, DialogLog::Policy::hold);
    processor->scanInstrumentFolder(folder.path());
    // From here the first load is known to be running and stuck at its question, so the requests
    // below cannot arrive before it or after it.
    ASSERT_TRUE(pumpUntil([&] { return dialogs->held.size() == 1; }));

    for (int program = 1; program < count; ++program)
        processor->setCurrentProgram(program);
    EXPECT_TRUE(processor->loadInProgress);

    ASSERT_TRUE(pumpUntil(
        [&]
        {
            // Answered on every pass, because the last load opens a chooser of its own; a single
            // answer would leave that one waiting and the pool would never empty.
            dialogs->answerHeld(false);
            return processor->loaderPool.getNumJobs() == 0;
        }));
    // An empty pool means the jobs are done, not that the messages they posted have been
    // delivered.
    drainMessages();

    // No title for missing-1 to missing-3 shows that those loads never got as far as their
    // samples.
    const juce::StringArray expectedTitles{"Locate Sample Folder for missing-0.wav",
                                           "Locate Sample Folder for missing-4.wav"};
    EXPECT_EQ(dialogs->chooserTitles, expectedTitles);
    EXPECT_EQ(processor->currentInstrument().index, count - 1);
    EXPECT_EQ(processor->getCurrentProgram(), count - 1);
    EXPECT_FALSE(processor->loadInProgress);
    EXPECT_TRUE(processor->loadSucceeded);

    // The instrument requested last is not loaded again.
    processor->setCurrentProgram(count - 1);
    EXPECT_EQ(processor->loaderPool.getNumJobs(), 0);
    EXPECT_FALSE(processor->loadInProgress);
}

// The rows run in order on one processor, and each starts from the state the row before it left.
// The third relies on this: index 7 starts nothing, so the path and index 5 of the second row must
// still stand.
TEST(LibraryTest, RequestsByPathFindTheirListIndexAndOutOfRangeIndexesLoadNothing)
{
    TempFolder folder, elsewhere;
    const auto a = writeTestInstrument(folder.file(), "A.qse", {});
    const auto b = writeTestInstrument(folder.file(), "B.qse", {});
    const auto unlisted = writeTestInstrument(elsewhere.file(), "C.qse", {});

    LoadedProcessor processor(folder.path());
    // Fixes the positions the rows count on: A is 0 and B is 1.
    ASSERT_EQ(processor->instrumentFiles, juce::StringArray(a, b));

    struct Case
    {
        int index;
        juce::String path;
        juce::String loaded;
        int listIndex;
    };
    const Case cases[] = {
        {-1, b, b, 1},               // by path: its list index is found
        {5, unlisted, unlisted, 5},  // not listed: the index given is kept
        {7, {}, unlisted, 5},        // outside the list: nothing starts
        {0, {}, a, 0},
    };
    for (const auto& c : cases)
    {
        processor->loadInstrument(c.index, c.path, {}, false);
        ASSERT_TRUE(waitForLoader(*processor));
        EXPECT_EQ(processor->currentInstrument().path, c.loaded) << c.index << " " << c.path;
        EXPECT_EQ(processor->currentInstrument().index, c.listIndex) << c.index << " " << c.path;
    }
}

// A failed load leaves the instrument that was playing in place. Without an editor, loadSucceeded
// is the trace it leaves; with one open, the user gets a message as well.
TEST(LibraryTest, AFailedLoadKeepsTheCurrentInstrumentAndIsReportedOnlyWithAnEditor)
{
    TempFolder folder;
    const auto good = writeTestInstrument(folder.file(), "Good.qse", {});
    LoadedProcessor processor(folder.path());

    processor->loadInstrument(-1, folder.path() + "/Gone.qse", {}, false);
    ASSERT_TRUE(waitForLoader(*processor));
    EXPECT_FALSE(processor->loadSucceeded);
    EXPECT_EQ(processor->currentInstrument().path, good);
    EXPECT_TRUE(processor.dialogs->messages.isEmpty());

    HostWindow window(*processor);
    processor->loadInstrument(-1, folder.path() + "/Also Gone.qse", {}, false);
    ASSERT_TRUE(waitForLoader(*processor));
    // Exactly one message: the failure from before the window opened is not reported late.
    ASSERT_EQ(processor.dialogs->messages.size(), 1);
    EXPECT_EQ(processor.dialogs->messages[0],
              "Tessaline: Unable to load this instrument: " + folder.path() + "/Also Gone.qse");
    // The flag has to clear after a failure too, not just after a load that worked.
    EXPECT_FALSE(processor->loadInProgress);
}
}  // namespace
