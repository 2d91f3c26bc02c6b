// SFZ files and SoundFont banks in the instrument folder: listed beside instruments of our own,
// imported on the loader thread when chosen, kept in the cache of imports, and named by the saved
// state as the list names them, so a project finds them again.
#include "CTLNGUI.h"
#include "ImportCache.h"
#include "InstrumentSource.h"
#include "PluginTestSupport.h"
#include "SourceLibrary.h"

#include <cstring>
#include <thread>

namespace
{
using namespace plugintest;

// A held note's loudest sample over a few blocks.
float playedPeak(CTLN& processor)
{
    float peak = 0.0f;
    // The note-on goes into the first of four blocks only; the other three let the held key sound
    // on, and the largest peak of them all is kept, so a sound that starts quietly still counts.
    for (int i = 0; i < 4; ++i)
    {
        Block block;
        if (i == 0)
            block.note(69, 100);
        peak = std::max(peak, block.render(processor).peakOfAll());
    }
    // The release goes into a block of its own that is not measured, so the key is not left held
    // for whatever the caller does next with the same processor.
    Block().noteOff(69).render(processor);
    return peak;
}

// The blob a host would store in its project. It begins with the instrument's key as
// zero-terminated UTF-8, which the project test below reads straight from its first byte.
juce::MemoryBlock stateOf(CTLN& processor)
{
    juce::MemoryBlock blob;
    processor.getStateInformation(blob);
    return blob;
}

TEST(ImportedSources, TheFolderListsSfzFilesAndEveryPresetOfABankByBankAndProgram)
{
    Library library;
    LoadedProcessor processor(library.folder.path());
    // The order is checked as well as the content: our own instrument at 0, the bank's presets at
    // 1 to 3, the SFZ file at 4. Bank 128 program 0 comes after bank 0 program 16, so the bank
    // counts before the program. Later tests rely on these positions.
    const juce::StringArray keys{library.own, library.preset(0, 0), library.preset(0, 16), library.preset(128, 0),
                                 library.sfz};
    EXPECT_EQ(processor->instrumentFiles, keys);
    const juce::StringArray names{"Keys", "Grand Piano", "Organ", "Kit", "Strings"};
    for (int i = 0; i < keys.size(); ++i)
        EXPECT_EQ(processor->getProgramName(i), names[i]) << i;
}

TEST(ImportedSources, EveryProgramPlaysAndTheImportsAreKept)
{
    const auto entries = []
    { return ImportCache::defaultFolder().findChildFiles(juce::File::findFiles, false, "*.qse").size(); };
    // Counted before anything is imported here, because the default folder is shared with other
    // tests and may already hold entries; only the difference is checked at the end.
    const auto before = entries();
    Library library;
    LoadedProcessor processor(library.folder.path());
    // Of the five programs the first is in our own format and needs no import, so the walk should
    // add four entries, not five.
    for (int i = 0; i < processor->getNumPrograms(); ++i)
    {
        processor->setCurrentProgram(i);
        // The program change only starts a load on the loader thread; without this wait the lines
        // below could still see the previous instrument.
        ASSERT_TRUE(waitForLoader(*processor));
        EXPECT_EQ(processor->currentInstrument().path, processor->instrumentFiles[i]) << i;
        EXPECT_GT(playedPeak(*processor), 0.01f) << processor->instrumentFiles[i];
    }
    // Three presets and the SFZ file, each once, in the user's cache (the test's own home).
    EXPECT_EQ(entries() - before, 4);
}

TEST(ImportedSources, NextAndPreviousStepThroughPresetsAndSfzFiles)
{
    Library library;
    LoadedProcessor processor(library.folder.path());
    CTLNGUI window(*processor);
    // The processor starts on our own instrument at position 0, so the four steps forward should
    // visit positions 1 to 4, which is why that key is not in this list.
    const juce::StringArray expected{library.preset(0, 0), library.preset(0, 16), library.preset(128, 0), library.sfz};
    for (const auto& key : expected)
    {
        window.stepInstrument(1);
        ASSERT_TRUE(waitForLoader(*processor));
        EXPECT_EQ(processor->currentInstrument().path, key);
    }
    // From the SFZ file at position 4 one step back lands on position 3, the preset of bank 128.
    window.stepInstrument(-1);
    ASSERT_TRUE(waitForLoader(*processor));
    EXPECT_EQ(processor->currentInstrument().path, library.preset(128, 0));
}

TEST(ImportedSources, ABankOpenedAsAFilePlaysItsFirstPreset)
{
    Library library;
    LoadedProcessor processor(library.folder.path());
    // Index -1 means the load is named by its path alone. The path is the bank file itself, with
    // no preset in it, so the processor has to settle on one and report that preset's full key.
    processor->loadInstrument(-1, library.bank, {}, false);
    ASSERT_TRUE(waitForLoader(*processor));
    EXPECT_EQ(processor->currentInstrument().path, library.preset(0, 0));
    // Position 0 is our own instrument, so the bank's first preset is found at 1.
    EXPECT_EQ(processor->currentInstrument().index, 1);
}

TEST(ImportedSources, AFailedImportChangesNothingAndTellsWhereTheFaultIs)
{
    Library library;
    (library.folder / "Broken.sfz").replaceWithText("<region> sample=strings/sine.wav\n<region> lokey=banana\n");
    LoadedProcessor processor(library.folder.path());
    // The comparison after the failed load proves something only if this instrument was the
    // current one beforehand.
    ASSERT_EQ(processor->currentInstrument().path, library.own);
    HostWindow window(*processor);
    processor->loadInstrument(-1, (library.folder / "Broken.sfz").getFullPathName(), {}, false);
    ASSERT_TRUE(waitForLoader(*processor));
    EXPECT_EQ(processor->currentInstrument().path, library.own);
    EXPECT_GT(playedPeak(*processor), 0.01f) << "the instrument that played plays on";
    ASSERT_EQ(processor.dialogs->messages.size(), 1);
    EXPECT_TRUE(processor.dialogs->messages[0].contains("Broken.sfz:2:")) << processor.dialogs->messages[0];
}

TEST(ImportedSources, AnImportRunsWhileTheAudioThreadPlays)
{
    Library library;
    LoadedProcessor processor(library.folder.path());
    std::atomic<bool> running{true};
    std::atomic<int> blocks{0}, dirty{0};
    std::thread audio(
        [&]
        {
            while (running)
            {
                Block block;
                // Each block strikes the key again and none releases it, so new notes keep
                // starting while the instruments change underneath.
                block.note(69, 100);
                {
                    // Held around the render, as JUCE's plugin wrappers hold it, so whatever takes
                    // this lock on another thread waits for the block to end.
                    const juce::ScopedLock lock(processor->getCallbackLock());
                    block.render(*processor);
                }
                // Counted here and checked after the join, so the thread keeps playing through
                // every load even when a block is bad.
                dirty += isClean(block.audio) ? 0 : 1;
                ++blocks;
            }
        });
    for (const auto& key : {library.preset(0, 16), library.sfz, library.preset(128, 0)})
    {
        processor->loadInstrument(-1, key, {}, false);
        ASSERT_TRUE(waitForLoader(*processor));
        EXPECT_EQ(processor->currentInstrument().path, key);
    }
    // Must be cleared before the join, or the audio loop would never end.
    running = false;
    audio.join();
    // Without this the check for dirty blocks would also pass if the thread had never rendered.
    EXPECT_GT(blocks.load(), 0);
    EXPECT_EQ(dirty.load(), 0);
}

// The cache on its own, each case from an empty folder.
TEST(ImportedSources, TheCacheKeepsImportsWholeAndWithinItsBound)
{
    struct Case
    {
        const char* what;
        std::function<void(const Library&, TempFolder&)> check;
    };
    const auto source = [](const Library& l, int program) { return InstrumentSource::fromKey(l.preset(0, program)); };
    // Asks the cache for a source and hands back the entry. A failure is reported with the cache's
    // own error text through EXPECT, because an ASSERT cannot be used in a function that returns a
    // value.
    const auto importOf = [](ImportCache& cache, const InstrumentSource& s)
    {
        ImportCache::Entry entry;
        juce::String error;
        EXPECT_TRUE(cache.instrumentFor(s, {}, entry, error)) << error;
        return entry;
    };
    const Case cases[] = {
        {"the second request finds the first import",
         [&](const Library& l, TempFolder& place)
         {
             ImportCache cache(place.file(), ImportCache::defaultBoundBytes);
             const auto first = importOf(cache, source(l, 0));
             const auto second = importOf(cache, source(l, 0));
             EXPECT_FALSE(first.fromCache);
             EXPECT_TRUE(second.fromCache);
             EXPECT_EQ(second.instrument, first.instrument);
         }},
        {"a source changed since is imported again",
         [&](const Library& l, TempFolder& place)
         {
             ImportCache cache(place.file(), ImportCache::defaultBoundBytes);
             const auto first = importOf(cache, source(l, 0));
             // Only the file's time changes, not its content. A full minute ahead differs from the
             // first import's time however coarsely the file system stores times.
             juce::File(l.bank).setLastModificationTime(juce::Time::getCurrentTime() + juce::RelativeTime::minutes(1));
             const auto second = importOf(cache, source(l, 0));
             EXPECT_FALSE(second.fromCache);
             EXPECT_NE(second.instrument, first.instrument);
         }},
        {"a damaged entry is imported again",
         [&](const Library& l, TempFolder& place)
         {
             ImportCache cache(place.file(), ImportCache::defaultBoundBytes);
             const auto first = importOf(cache, source(l, 0));
             // Read before the file is overwritten, since getSize asks the disk each time; the
             // repeated import should come back to this length.
             const auto size = first.instrument.getSize();
             first.instrument.replaceWithText("cut short");
             const auto second = importOf(cache, source(l, 0));
             EXPECT_FALSE(second.fromCache);
             EXPECT_EQ(second.instrument.getSize(), size);
         }},
        {"a folder that cannot be made still gives an instrument to play",
         [&](const Library& l, TempFolder& place)
         {
             (place / "taken").replaceWithText("a file where the folder would go");
             // A regular file already has this name, so no folder can be created there.
             ImportCache cache(place / "taken", ImportCache::defaultBoundBytes);
             const auto entry = importOf(cache, source(l, 0));
             EXPECT_TRUE(entry.temporary);
             EXPECT_TRUE(entry.instrument.existsAsFile());
             // The entry is marked temporary, so the one who asked for it removes it after use.
             entry.instrument.deleteFile();
         }},
        {"past the bound the entry used least recently goes",
         [&](const Library& l, TempFolder& place)
         {
             ImportCache probe(place / "probe", ImportCache::defaultBoundBytes);
             // One import is measured in a separate cache so that the bound follows the real size.
             // With 10000 bytes it would be 21000: two entries take 20000 and fit, a third makes
             // 30000 and does not. This counts on the three presets importing to similar sizes.
             const auto one = importOf(probe, source(l, 0)).instrument.getSize();
             // Room for two entries and their notes, not three.
             ImportCache cache(place / "bounded", one * 2 + 1000);
             // File times advance by the kernel's clock tick (a few milliseconds): uses a tick
             // apart are told apart.
             const auto nextTick = [] { juce::Thread::sleep(10); };
             const auto a = importOf(cache, source(l, 0));
             nextTick();
             const auto b = importOf(cache, source(l, 16));
             nextTick();
             importOf(cache, source(l, 0));  // a is used again: b is now the least recent
             nextTick();
             const auto c = importOf(cache, InstrumentSource::fromKey(l.preset(128, 0)));
             // The uses ran a, b, a, c. By age of import a would have gone; by last use it is b.
             EXPECT_TRUE(a.instrument.existsAsFile());
             EXPECT_FALSE(b.instrument.existsAsFile());
             EXPECT_TRUE(c.instrument.existsAsFile());
         }},
    };
    for (const auto& c : cases)
    {
        // The checks do not name their case themselves, so this adds it to any failure reported
        // inside them.
        SCOPED_TRACE(c.what);
        // Fresh for each case, because some change the bank or damage what was imported from it.
        Library library;
        TempFolder place;
        c.check(library, place);
    }
}

// A project names the source it was saved with; what a restore finds when that has moved.
TEST(ImportedSources, AProjectFindsItsSourceAgainOrSaysWhatIsMissing)
{
    struct Case
    {
        const char* what;
        std::function<juce::String(Library&)> change;  // answers the key that should play, "" for none
        const char* notice;                            // in the information view
    };
    const Case cases[] = {
        {"the bank is where it was", [](Library& l) { return l.preset(0, 16); }, ""},
        {"the bank moved into a subfolder",
         [](Library& l)
         {
             (l.folder / "moved").createDirectory();
             // Same bank and program under a new path: the restore has to find the file by
             // searching, as the saved key still points to the old place.
             const auto moved = l.folder / "moved/Bank.sf2";
             juce::File(l.bank).moveFileTo(moved);
             return InstrumentSource::keyOf(moved.getFullPathName(), 0, 16);
         },
         "stands in for"},
        {"the bank is gone",
         [](Library& l)
         {
             juce::File(l.bank).deleteFile();
             return juce::String();
         },
         "Missing:"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Library library;
        juce::MemoryBlock saved;
        {
            LoadedProcessor saver(library.folder.path());
            saver->loadInstrument(-1, library.preset(0, 16), {}, false);
            ASSERT_TRUE(waitForLoader(*saver));
            saved = stateOf(*saver);
        }
        EXPECT_EQ(juce::String::fromUTF8(static_cast<const char*>(saved.getData())), library.preset(0, 16))
            << "the state names the source, not the cache";

        // Runs after the saving processor is gone and before the restoring one is made, so the
        // latter scans the folder as it is after the move or deletion.
        const auto expected = c.change(library);
        LoadedProcessor restorer(library.folder.path());
        // What the new processor loaded by itself; when the source is missing, the restore should
        // leave it playing.
        const auto before = restorer->currentInstrument().path;
        restorer->setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
        ASSERT_TRUE(waitForLoader(*restorer));
        EXPECT_EQ(restorer->currentInstrument().path, expected.isEmpty() ? before : expected);
        EXPECT_TRUE(restorer->infoText().contains(c.notice)) << restorer->infoText();
        if (expected.isEmpty())
        {
            // Another instrument is playing at this point, yet the state must come back byte for
            // byte, so saving the project while the bank is absent does not lose the reference to
            // it.
            EXPECT_EQ(stateOf(*restorer), saved) << "saved again, the project still names its own file";
        }
    }
}
}  // namespace
