// The engine's callbacks: missing samples searched for and asked about, the end of a load, the
// information view, and a processor destroyed while its loader waits.
#include "CTLNGUI.h"
#include "PluginTestSupport.h"

namespace
{
using namespace plugintest;

// Waits for a condition the loader brings about on its own, without turning the message loop
// (so nothing it posted is delivered meanwhile); false when it still does not hold after the limit.
bool waitWithoutTheMessageLoop(const std::function<bool()>& condition)
{
    const auto end = juce::Time::getMillisecondCounter() + loopLimitMs;
    while (!condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::Thread::sleep(1);
    }
    return true;
}

// Every row writes an instrument whose one zone needs Kick.wav, puts that file in a different
// place or nowhere, and loads. The zone count then shows whether the sample was found, and the
// dialog log whether the user had to be asked.
TEST(DelegateTest, AMissingSampleIsSearchedForThenAskedFor)
{
    enum class Where
    {
        nowhere,
        belowItsFolder,
        otherCase,
        belowRememberedFolder,
        inChosenFolder,
        tooLongAPath
    };
    struct Case
    {
        const char* what;
        Where where;
        // Rows that expect no question still use cancel, so a zone that loads there cannot owe its
        // sample to an answer from the chooser.
        DialogLog::Policy policy;
        // Independent of asked: the row with the long path is asked, gets an answer that does hold
        // the file, and still ends without its zone.
        bool found;
        bool asked;
    };
    const Case cases[] = {
        {"moved below its own folder", Where::belowItsFolder, DialogLog::Policy::cancel, true, false},
        {"named in another case", Where::otherCase, DialogLog::Policy::cancel, true, false},
        {"below the folder chosen last time", Where::belowRememberedFolder, DialogLog::Policy::cancel, true, false},
        {"in the folder the user chooses", Where::inChosenFolder, DialogLog::Policy::choose, true, true},
        {"nowhere, chooser cancelled", Where::nowhere, DialogLog::Policy::cancel, false, true},
        {"at a path too long for the engine", Where::tooLongAPath, DialogLog::Policy::choose, false, true},
    };

    for (const auto& c : cases)
    {
        // The instrument lives in library, and samples lies outside it, so a file placed in
        // samples can be reached only through the remembered folder or the chooser.
        TempFolder library, samples;
        InstrumentRecipe recipe;
        recipe.withSound = false;
        recipe.missingSample = "Kick.wav";
        writeTestInstrument(library.file(), "Drums.qse", recipe);

        const auto wav = wavfixture::buildWav(sineWav());
        auto place = [&](const juce::File& file)
        {
            // The rows use nested folders that do not exist yet, so they are made before the file
            // is written.
            file.getParentDirectory().createDirectory();
            wavfixture::writeFile(file.getFullPathName().toStdString(), wav);
            return file;
        };
        // Only the row with the long path points this elsewhere; rows that cancel never hand it
        // over.
        juce::File chosen = samples.file();
        // Stays empty in every row but one. The empty value is written to the settings too, so no
        // row depends on what an earlier one stored.
        juce::String remembered;
        switch (c.where)
        {
            case Where::nowhere:
                break;
            case Where::belowItsFolder:
                place(library / "moved/deeper/Kick.wav");
                break;
            case Where::otherCase:
                place(library / "kick.WAV");
                break;
            // The file sits one level down, in kit, so the search has to go below the remembered
            // folder and not just look in it.
            case Where::belowRememberedFolder:
                place(samples / "kit/Kick.wav");
                remembered = samples.path();
                break;
            case Where::inChosenFolder:
                place(samples / "Kick.wav");
                break;
            case Where::tooLongAPath:
            {
                // Three folders of 200 characters: the file's path passes 600 bytes.
                const auto longName = juce::String::repeatedString("x", 200);
                // Each name stays within the usual limit of 255 for one folder, so the file can
                // exist on disk. The three names with two separators make 602 characters, and the
                // temporary folder and the file name come on top.
                chosen = samples / (longName + "/" + longName + "/" + longName);
                place(chosen.getChildFile("Kick.wav"));
                break;
            }
        }

        // The constructor starts the load, so the remembered folder and the scripted answer are
        // set in its callback; set afterwards, they would come too late for the search.
        LoadedProcessor processor(library.path(), c.policy,
                                  [&](CTLN& p, DialogLog& dialogs)
                                  {
                                      p.settings->setValue("missing folder", remembered);
                                      dialogs.folderToChoose = chosen;
                                  });
        ASSERT_TRUE(waitForLoader(*processor)) << c.what;

        // A missing sample does not fail the load: the instrument becomes current and keeps its
        // group, and only the zone is left out.
        ASSERT_EQ(processor->currentInstrument().path, library.path() + "/Drums.qse") << c.what;
        ASSERT_EQ(processor->engine.groupCount(), 1) << c.what;
        EXPECT_EQ(processor->engine.groupAt(0)->zoneCount(), c.found ? 1 : 0) << c.what;
        if (c.asked)
        {
            ASSERT_EQ(processor.dialogs->chooserTitles.size(), 1) << c.what;
            EXPECT_EQ(processor.dialogs->chooserTitles[0], "Locate Sample Folder for Kick.wav") << c.what;
            // The rows that ask are also rows with nothing remembered, so the chooser gets an
            // empty start folder.
            EXPECT_EQ(processor.dialogs->chooserStarts[0], juce::File()) << c.what << ": no folder chosen before";
        }
        else
        {
            EXPECT_TRUE(processor.dialogs->chooserTitles.isEmpty()) << c.what;
        }
        // The chosen folder is remembered even when its sample could not be used, as in the row
        // with the long path.
        if (c.policy == DialogLog::Policy::choose)
        {
            EXPECT_EQ(processor->settings->getValue("missing folder"), chosen.getFullPathName()) << c.what;
        }
    }
}

// The remembered folder holds no Snare.wav, so the search below it fails and the chooser opens,
// starting from that folder. The checks follow the constructor directly and rely on its load
// having ended by then.
TEST(DelegateTest, TheRememberedFolderStartsTheNextChooser)
{
    TempFolder library, samples;
    InstrumentRecipe recipe;
    recipe.withSound = false;
    recipe.missingSample = "Snare.wav";
    writeTestInstrument(library.file(), "Drums.qse", recipe);

    LoadedProcessor processor(library.path(), DialogLog::Policy::cancel,
                              [&](CTLN& p, DialogLog&) { p.settings->setValue("missing folder", samples.path()); });
    ASSERT_EQ(processor.dialogs->chooserStarts.size(), 1u);
    EXPECT_EQ(processor.dialogs->chooserStarts[0], samples.file());
    // Cancelling keeps what was remembered.
    EXPECT_EQ(processor->settings->getValue("missing folder"), samples.path());
}

TEST(DelegateTest, DestroyingTheProcessorWhileItsLoaderWaitsReturns)
{
    TempFolder library;
    InstrumentRecipe recipe;
    recipe.missingSample = "Absent.wav";
    writeTestInstrument(library.file(), "One.qse", recipe);
    writeTestInstrument(library.file(), "Two.qse", recipe);

    // While the folder chooser is open: the load waits for the user's answer.
    {
        auto processor = std::make_unique<CTLN>();
        auto dialogs = scriptDialogs(*processor, DialogLog::Policy::hold);
        processor->scanInstrumentFolder(library.path());
        processor->setCurrentProgram(1);  // a second job queued behind the waiting one
        ASSERT_TRUE(pumpUntil([&] { return dialogs->held.size() == 1; }));
        processor.reset();
        // An answer that comes after the processor went is harmless.
        dialogs->answerHeld(true, library.file());
        drainMessages();
    }

    // Before the message thread has even seen the request.
    {
        forgetStoredFolder();
        auto processor = std::make_unique<CTLN>();
        auto dialogs = scriptDialogs(*processor, DialogLog::Policy::hold);
        processor->scanInstrumentFolder(library.path());
        // The loader holds the engine for the load that will ask where Absent.wav went.
        ASSERT_TRUE(waitWithoutTheMessageLoop([&] { return processor->engine.isSuspended(); }));
        EXPECT_EQ(processor->loaderPool.getNumJobs(), 1);
        processor.reset();
        drainMessages();
        // The request, posted or not, never reaches a processor that has gone: no chooser opens.
        EXPECT_TRUE(dialogs->chooserTitles.isEmpty());
        EXPECT_TRUE(dialogs->held.empty());
        EXPECT_TRUE(dialogs->messages.isEmpty());
    }

    // While the end of a load waits for the editor's update on the message thread.
    {
        forgetStoredFolder();
        auto processor = std::make_unique<CTLN>();
        auto dialogs = scriptDialogs(*processor, DialogLog::Policy::cancel);
        HostWindow window(*processor);
        processor->scanInstrumentFolder(library.path());
        // The chooser for Absent.wav is cancelled on the message thread; then the load ends and
        // its job waits for the editor's update, which nothing delivers while the loop stands.
        ASSERT_TRUE(pumpUntil([&] { return dialogs->chooserTitles.size() == 1; }));
        EXPECT_EQ(dialogs->chooserTitles[0], "Locate Sample Folder for Absent.wav");
        const auto onePath = library.path() + "/One.qse";
        ASSERT_TRUE(waitWithoutTheMessageLoop(
            [&] { return processor->currentInstrument().path == onePath && !processor->engine.isSuspended(); }));
        EXPECT_EQ(processor->loaderPool.getNumJobs(), 1) << "the job ended without waiting for the editor";
        window.close();
        processor.reset();
        drainMessages();
        EXPECT_EQ(dialogs->chooserTitles.size(), 1);
        EXPECT_TRUE(dialogs->messages.isEmpty());
    }
}

TEST(DelegateTest, AFinishedLoadHidesTheOverlayAndTellsTheEditor)
{
    TempFolder library;
    writeTestInstrument(library.file(), "A.qse", {});
    // The first load ends before the window opens, so the progress read below belongs to the
    // second load.
    LoadedProcessor processor(library.path());
    HostWindow window(*processor);
    auto* editor = window.as<CTLNGUI>();
    ASSERT_NE(editor, nullptr);

    InstrumentRecipe recipe;
    // With four groups the last progress value is 3/4 = 0.75: it stands for what was done before
    // the last group, so it does not reach 1.
    recipe.groupCount = 4;
    processor->loadInstrument(-1, writeTestInstrument(library.file(), "B.qse", recipe), {}, false);
    ASSERT_TRUE(waitForLoader(*processor));
    // The progress of every zone reached the overlay; the last one is the last zone's.
    EXPECT_NEAR(editor->loadingProgress(), 0.75, 1e-6);
    EXPECT_TRUE(processor.dialogs->messages.isEmpty());
}

TEST(DelegateTest, TheInformationViewNamesTheVendorAndTheVersions)
{
    TempFolder library, empty, damaged;
    InstrumentRecipe recipe;
    recipe.company = "Bellworks";
    writeTestInstrument(library.file(), "A.qse", recipe);
    // The same instrument cut inside its last record, the zone's: it loads, and the view says so.
    const juce::File cut(writeTestInstrument(damaged.file(), "Cut.qse", recipe));
    juce::MemoryBlock bytes;
    ASSERT_TRUE(cut.loadFileAsData(bytes));
    const auto cutLength = bytes.getSize() - 10;
    ASSERT_TRUE(cut.replaceWithData(bytes.getData(), cutLength));

    // A loaded instrument's view says what it takes in memory, after the versions.
    struct Case
    {
        const char* what;
        juce::String folder;
        int32_t colour;
        juce::String text;
        bool memory;
        juce::String warning;
        juce::Colour shown;
    };
    const Case cases[] = {
        {"instrument loaded", library.path(), 0x00FFFFFF,
         "Vendor: Bellworks\nEngine Version: 2.84\nPlayer Version: 2.84", true, "", juce::Colour(0xFFFFFFFF)},
        {"nothing loaded", empty.path(), (int32_t)0xFF000000,
         "Vendor: No instrument loaded\nEngine Version: 2.84\nPlayer Version: 2.84", false, "",
         juce::Colour(0xFF000000)},
        {"instrument that ends early", damaged.path(), 0x00FFFFFF,
         "Vendor: Bellworks\nEngine Version: 2.84\nPlayer Version: 2.84", true,
         "\n\nThe file ends early at byte " + juce::String((int64_t)cutLength)
             + ", in zone 1 of group 1: the instrument holds what was read before it.",
         juce::Colour(0xFFFFFFFF)},
    };
    for (const auto& c : cases)
    {
        LoadedProcessor processor(c.folder);
        processor->engine.settings().colour = c.colour;
        processor->showInfo();
        const auto memory = processor->engine.memoryUse();
        const juce::String expected =
            c.text + (c.memory ? "\n" + CTLN::memoryText(memory) : juce::String()) + c.warning;
        ASSERT_EQ(processor.dialogs->infoTexts.size(), 1) << c.what;
        EXPECT_EQ(processor.dialogs->infoTexts[0], expected) << c.what;
        EXPECT_EQ(processor.dialogs->infoColours[0], c.shown) << c.what;
        if (c.memory)
            EXPECT_GT(memory.sampleBytes, 0u) << c.what;
    }
}

TEST(DelegateTest, FindInSearchPathLooksBelowEveryFolderInOrder)
{
    TempFolder first, second;
    (first / "a/b/Loop 1.wav").create();
    (second / "Loop 1.wav").create();
    (second / "Other.wav").create();
    EXPECT_EQ(CTLN::findInSearchPath(first.path() + ";" + second.path(), "Loop 1.wav"),
              (first / "a/b/Loop 1.wav").getFullPathName());
    EXPECT_EQ(CTLN::findInSearchPath(second.path() + ";" + first.path(), "loop 1.WAV"),
              (second / "Loop 1.wav").getFullPathName());
    // A name full of stars that matches nothing is answered as fast as any (the framework's
    // wildcard matcher took minutes on one from a fuzzed state).
    EXPECT_EQ(CTLN::findInSearchPath(second.path(), juce::String::repeatedString("*a", 40) + "b"), juce::String());
    EXPECT_EQ(CTLN::findInSearchPath(second.path(), "Oth?r.*"), (second / "Other.wav").getFullPathName());
    EXPECT_EQ(CTLN::findInSearchPath(first.path(), "Other.wav"), "");
    EXPECT_EQ(CTLN::findInSearchPath("", "Other.wav"), "");
    EXPECT_EQ(CTLN::findInSearchPath("relative/folder", "Other.wav"), "");
}
}  // namespace
