// The plug-in window: its size and states, the loading overlay's delay, refreshes dropped during
// a load, the routing of control callbacks, the host's MIDI and the keyboards, and closing the
// window at awkward moments.
#include "CNoInstrumentsView.h"
#include "EditorTestSupport.h"

#include <thread>

namespace
{
using namespace editortest;

// A library of two instruments: A loads at once, B waits for the user to find a missing sample
// (the dialogs hold the question until the test answers it), so B's load lasts as long as the
// test wants. B's panel is 640 × 300 in the demo colour.
struct SlowLibrary
{
    SlowLibrary()
    {
        InstrumentRecipe quick;
        quick.layout = playerLayout(500, 200);
        a = writeTestInstrument(folder.file(), "A.qse", quick);
        InstrumentRecipe slow;
        slow.missingSample = "Gone.wav";
        slow.layout = playerLayout(640, 300);
        slow.colour = demoColour;
        b = writeTestInstrument(folder.file(), "B.qse", slow);
    }

    // Starts B's load and returns once it waits for the user.
    static void startSlowLoad(LoadedProcessor& processor, const juce::String& path)
    {
        processor->loadInstrument(-1, path, {}, false);
        ASSERT_TRUE(pumpUntil([&] { return processor.dialogs->held.size() == 1; }));
        ASSERT_TRUE(processor->loadInProgress);
    }

    TempFolder folder;
    juce::String a, b;
};

TEST(EditorShellTest, WithNoInstrumentShownYetTheWindowIsFixedAt600By250WithTheMeterTimerStopped)
{
    forgetStoredFolder();
    CTLN processor;
    // A list, but nothing loaded yet.
    processor.instrumentFiles.add(
        juce::File::getCurrentWorkingDirectory().getChildFile("Listed.qse").getFullPathName());
    RecordingEditor editor(processor);

    EXPECT_EQ(editor.getBounds(), juce::Rectangle<int>(0, 0, 600, 250));
    EXPECT_FALSE(editor.isResizable());
    EXPECT_FALSE(editor.isTimerRunning(CTLNGUI::meterTimerId));
    EXPECT_FALSE(editor.isTimerRunning(CTLNGUI::loadingTimerId));
    EXPECT_EQ(editor.getNoInstrumentsView(), nullptr);

    // The panel sits at the corner with no size; the overlay is no child yet; there is no
    // corner resizer.
    ASSERT_NE(editor.getPanel(), nullptr);
    EXPECT_EQ(editor.getPanel()->getParentComponent(), &editor);
    EXPECT_TRUE(editor.getPanel()->getBounds().isEmpty());
    EXPECT_EQ(editor.getPanel()->getPosition(), juce::Point<int>());
    EXPECT_EQ(editor.getLoadingOverlay().getParentComponent(), nullptr);
    EXPECT_EQ(editor.getNumChildComponents(), 1);
    EXPECT_EQ(editor.refreshes, 0);
}

TEST(EditorShellTest, AfterALoadTheWindowTakesThePanelsSizeAndStartsTheMeters)
{
    struct Case
    {
        const char* what;
        std::string layout;
        juce::Rectangle<int> window;
    };
    const Case cases[] = {
        {"a panel of 640 x 300", playerLayout(640, 300), {0, 0, 640, 300}},
        {"the layout's default size", "<Player/>", {0, 0, 600, 250}},
        // A first layout that cannot be read gives the panel no size: the window keeps its own.
        {"an unreadable layout", "<Player width=", {0, 0, 600, 250}},
    };
    for (const auto& c : cases)
    {
        TempFolder folder;
        InstrumentRecipe recipe;
        recipe.layout = c.layout;
        writeTestInstrument(folder.file(), "A.qse", recipe);
        LoadedProcessor processor(folder.path());

        RecordingEditor editor(*processor);
        EXPECT_EQ(editor.getBounds(), c.window) << c.what;
        EXPECT_FALSE(editor.isResizable()) << c.what;
        EXPECT_TRUE(editor.isTimerRunning(CTLNGUI::meterTimerId)) << c.what;
        EXPECT_EQ(editor.getTimerInterval(CTLNGUI::meterTimerId), 50) << c.what;
        EXPECT_TRUE(editor.getPanel()->isVisible()) << c.what;
    }
}

TEST(EditorShellTest, AWindowOpenedDuringALoadShowsTheOverlayAtOnceAndThePanelAfter)
{
    SlowLibrary library;
    LoadedProcessor processor(library.folder.path(), DialogLog::Policy::hold);
    SlowLibrary::startSlowLoad(processor, library.b);

    HostWindow window(*processor);
    auto* editor = window.as<CTLNGUI>();
    ASSERT_NE(editor, nullptr);
    auto& overlay = editor->getLoadingOverlay();
    // Over everything, the whole window, in the default colours: the instrument's colour went
    // to no window.
    EXPECT_EQ(overlay.getParentComponent(), editor);
    EXPECT_EQ(editor->getIndexOfChildComponent(&overlay), editor->getNumChildComponents() - 1);
    EXPECT_TRUE(overlay.isVisible());
    EXPECT_EQ(overlay.getBounds(), juce::Rectangle<int>(0, 0, 600, 250));
    EXPECT_EQ(overlay.getBackgroundColour(), juce::Colour(0xFFD3D3D3));
    EXPECT_EQ(overlay.getProgress(), -1.0);

    processor.dialogs->answerHeld(false);
    ASSERT_TRUE(waitForLoader(*processor));
    EXPECT_FALSE(overlay.isVisible());
    EXPECT_EQ(editor->getBounds(), juce::Rectangle<int>(0, 0, 640, 300));
}

TEST(EditorShellTest, ALongLoadShowsTheOverlayAfterTheDelayInTheInstrumentsColours)
{
    SlowLibrary library;
    LoadedProcessor processor(library.folder.path(), DialogLog::Policy::hold);
    HostWindow window(*processor);
    auto* editor = window.as<CTLNGUI>();
    auto& overlay = editor->getLoadingOverlay();
    ASSERT_EQ(editor->getBounds(), juce::Rectangle<int>(0, 0, 500, 200));

    SlowLibrary::startSlowLoad(processor, library.b);
    EXPECT_TRUE(editor->isTimerRunning(CTLNGUI::loadingTimerId));
    EXPECT_EQ(editor->getTimerInterval(CTLNGUI::loadingTimerId), 1000);
    // The colour came with the request, before the overlay shows.
    const juce::Colour blue((juce::uint32)demoColour);
    EXPECT_EQ(overlay.getBackgroundColour(), blue);
    EXPECT_EQ(overlay.getHintLabel().findColour(juce::Label::textColourId), blue.contrasting(0.7f));
    EXPECT_EQ(overlay.getProgressBar().findColour(juce::ProgressBar::foregroundColourId), blue.contrasting(0.5f));
    EXPECT_EQ(overlay.getProgressBar().findColour(juce::ProgressBar::backgroundColourId), blue);

    // The timer fires once and shows the overlay over the whole window.
    ASSERT_TRUE(pumpUntil([&] { return overlay.isVisible() && overlay.getParentComponent() == editor; }));
    EXPECT_FALSE(editor->isTimerRunning(CTLNGUI::loadingTimerId));
    EXPECT_EQ(overlay.getBounds(), juce::Rectangle<int>(0, 0, 500, 200));
    EXPECT_EQ(editor->getIndexOfChildComponent(&overlay), editor->getNumChildComponents() - 1);

    processor.dialogs->answerHeld(false);
    ASSERT_TRUE(waitForLoader(*processor));
    EXPECT_FALSE(overlay.isVisible());
    EXPECT_EQ(editor->getBounds(), juce::Rectangle<int>(0, 0, 640, 300));
}

TEST(EditorShellTest, AQuickLoadNeverShowsTheOverlay)
{
    SlowLibrary library;
    LoadedProcessor processor(library.folder.path());
    InstrumentRecipe other;
    other.layout = playerLayout(300, 150);
    const auto c = writeTestInstrument(library.folder.file(), "C.qse", other);
    HostWindow window(*processor);
    auto* editor = window.as<CTLNGUI>();

    processor->loadInstrument(-1, c, {}, false);
    EXPECT_TRUE(editor->isTimerRunning(CTLNGUI::loadingTimerId));
    // A second is long for this load, but not on a machine busy enough; the countdown is made
    // longer than any load here can take, so the load surely ends first.
    editor->showLoading(60000);
    ASSERT_TRUE(waitForLoader(*processor));
    // The end of the load stopped the countdown: nothing will show the overlay.
    EXPECT_FALSE(editor->isTimerRunning(CTLNGUI::loadingTimerId));
    EXPECT_FALSE(editor->getLoadingOverlay().isShowing());
    EXPECT_EQ(editor->getLoadingOverlay().getParentComponent(), nullptr);
    EXPECT_EQ(editor->getBounds(), juce::Rectangle<int>(0, 0, 300, 150));
}

TEST(EditorShellTest, AnOverlayTimerThatFiresAfterTheLoadShowsNothing)
{
    SlowLibrary library;
    LoadedProcessor processor(library.folder.path());
    RecordingEditor editor(*processor);
    // The countdown runs, but no load does.
    editor.showLoading(1);
    ASSERT_TRUE(pumpUntil([&] { return !editor.isTimerRunning(CTLNGUI::loadingTimerId); }));
    EXPECT_EQ(editor.getLoadingOverlay().getParentComponent(), nullptr);
}

TEST(EditorShellTest, RefreshesAskedForDuringALoadAreDroppedAndTheLoadEndsWithOne)
{
    SlowLibrary library;
    LoadedProcessor processor(library.folder.path(), DialogLog::Policy::hold);
    RecordingEditor editor(*processor);  // (its constructor's refresh is not counted)
    editor.setVisible(true);

    // Several requests from any thread before the window looks make one refresh.
    std::thread([&] { processor->refreshEditor(); }).join();
    processor->refreshEditor();
    processor->getParameters()[0]->setValueNotifyingHost(0.3f);
    ASSERT_TRUE(pumpUntil([&] { return editor.refreshes == 1; }));
    drainMessages();
    editor.takeProcessorFeed();
    drainMessages();
    EXPECT_EQ(editor.refreshes, 1);

    // During a load a host parameter changes: the panel is not refreshed.
    SlowLibrary::startSlowLoad(processor, library.b);
    processor->getParameters()[0]->setValueNotifyingHost(0.6f);
    editor.takeProcessorFeed();
    drainMessages();
    EXPECT_EQ(editor.refreshes, 1);

    // The load's end brings the panel up to date.
    processor.dialogs->answerHeld(false);
    ASSERT_TRUE(waitForLoader(*processor));
    EXPECT_GE(editor.refreshes, 2);
}

TEST(EditorShellTest, ButtonsAndLabelsStartTheFlowsTheirIdsName)
{
    TempFolder folder;
    writeTestInstrument(folder.file(), "A.qse", {});
    writeTestInstrument(folder.file(), "B.qse", {});
    LoadedProcessor processor(folder.path());
    RecordingEditor editor(*processor);

    struct Case
    {
        const char* what;
        juce::var id;
        int infoViews;
        juce::String requested;
    };
    const auto a = folder.path() + "/A.qse", b = folder.path() + "/B.qse";
    const Case cases[] = {
        {"8: the information view", 8, 1, a},
        {"5: the next instrument", 5, 0, b},
        {"5 on the last: no wrapping around", 5, 0, b},
        {"4: the previous instrument", 4, 0, a},
        {"4 on the first: no wrapping around", 4, 0, a},
        {"an id as text belongs to the binding", "8", 0, a},
        {"an id the window does not know", 42, 0, a},
        {"no id at all", juce::var(), 0, a},
    };
    for (const auto& c : cases)
    {
        processor.dialogs->infoTexts.clear();
        juce::TextButton button;
        if (!c.id.isVoid())
            button.getProperties().set("2", c.id);
        editor.buttonClicked(&button);
        ASSERT_TRUE(waitForLoader(*processor)) << c.what;
        EXPECT_EQ(processor.dialogs->infoTexts.size(), c.infoViews) << c.what;
        EXPECT_EQ(processor->currentInstrument().path, c.requested) << c.what;
    }

    // A press on the window's own background does nothing.
    const auto before = processor->requestedInstrumentPath;
    const juce::ModifierKeys none;
    editor.mouseDown(juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), {10.0f, 10.0f}, none, 0.0f,
                                      0.0f, 0.0f, 0.0f, 0.0f, &editor, &editor, juce::Time(), {10.0f, 10.0f},
                                      juce::Time(), 1, false));
    EXPECT_EQ(processor->requestedInstrumentPath, before);
    EXPECT_TRUE(processor.dialogs->infoTexts.isEmpty());
}

TEST(EditorShellTest, KeyboardNotesPlayTheEngineOnceAndTheHostsNotesOnlyLightTheKeys)
{
    TempFolder folder;
    writeTestInstrument(folder.file(), "A.qse", {});
    LoadedProcessor processor(folder.path());
    RecordingEditor editor(*processor);
    editor.setVisible(true);
    auto& engine = processor->engine;
    Block().render(*processor);  // an empty queue to start from
    ASSERT_EQ(engine.queuedEventCount(), 0);

    // A key clicked on an on-screen keyboard: the state calls its listener on the message thread.
    editor.keyboardState().noteOn(1, 60, 0.5f);
    EXPECT_EQ(engine.queuedEventCount(), 1);
    editor.keyboardState().noteOff(1, 60, 0.0f);
    EXPECT_EQ(engine.queuedEventCount(), 2);

    // The same from another thread is not the mouse: nothing is queued.
    std::thread([&] { editor.keyboardState().noteOn(1, 62, 1.0f); }).join();
    EXPECT_EQ(engine.queuedEventCount(), 2);

    // A host note: the audio callback queues it for the engine and mirrors it; the window lights
    // the key without queueing the note a second time.
    Block().render(*processor);
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> audio(32, 64);
    midi.addEvent(juce::MidiMessage::noteOn(1, 64, (juce::uint8)100), 0);
    processor->processBlock(audio, midi);
    ASSERT_EQ(engine.queuedEventCount(), 0);
    editor.takeProcessorFeed();
    EXPECT_TRUE(editor.keyboardState().isNoteOn(1, 64));
    EXPECT_EQ(engine.queuedEventCount(), 0);
    ASSERT_EQ(editor.reflected.size(), 1u);
    EXPECT_TRUE(editor.reflected[0].isNoteOn());
}

TEST(EditorShellTest, TheHostsMidiIsReflectedInTheOrderItArrived)
{
    TempFolder folder;
    writeTestInstrument(folder.file(), "A.qse", {});
    LoadedProcessor processor(folder.path());
    RecordingEditor editor(*processor);
    editor.setVisible(true);

    Block first;
    first.note(60, 100, 0).note(64, 100, 10);
    first.midi.addEvent(juce::MidiMessage::controllerEvent(1, 1, 99), 20);
    first.render(*processor);
    Block second;
    second.noteOff(60, 0);
    second.midi.addEvent(juce::MidiMessage::pitchWheel(2, 1000), 5);
    second.render(*processor);

    // The feed timer takes them without the test's help.
    ASSERT_TRUE(pumpUntil([&] { return editor.reflected.size() == 5; }));
    const juce::MidiMessage expected[] = {juce::MidiMessage::noteOn(1, 60, (juce::uint8)100),
                                          juce::MidiMessage::noteOn(1, 64, (juce::uint8)100),
                                          juce::MidiMessage::controllerEvent(1, 1, 99),
                                          juce::MidiMessage::noteOff(1, 60), juce::MidiMessage::pitchWheel(2, 1000)};
    for (size_t i = 0; i < 5; ++i)
    {
        ASSERT_EQ(editor.reflected[i].getRawDataSize(), expected[i].getRawDataSize()) << i;
        EXPECT_EQ(std::memcmp(editor.reflected[i].getRawData(), expected[i].getRawData(),
                              (size_t)expected[i].getRawDataSize()),
                  0)
            << i;
    }
    EXPECT_FALSE(editor.keyboardState().isNoteOn(1, 60));
    EXPECT_TRUE(editor.keyboardState().isNoteOn(1, 64));
}

TEST(EditorShellTest, NoteButtonMessagesComeBackToTheReflectionAndDieWithTheWindow)
{
    TempFolder folder;
    writeTestInstrument(folder.file(), "A.qse", {});
    LoadedProcessor processor(folder.path());
    {
        RecordingEditor editor(*processor);
        editor.controlListeners().postNoteMessage(juce::MidiMessage::noteOn(1, 61, (juce::uint8)100));
        EXPECT_TRUE(editor.reflected.empty());  // later, not now
        drainMessages();
        ASSERT_EQ(editor.reflected.size(), 1u);
        EXPECT_EQ(editor.reflected[0].getNoteNumber(), 61);

        editor.postNoteMessage(juce::MidiMessage::noteOff(1, 61));
    }
    // The window went with its message still queued: it is dropped.
    drainMessages();
}

TEST(EditorShellTest, ClosingTheWindowAtAwkwardMomentsIsHarmless)
{
    enum class Moment
    {
        duringALoad,
        progressQueued,
        overlayTimerPending,
        midiWaiting
    };
    const std::pair<const char*, Moment> moments[] = {
        {"during a load", Moment::duringALoad},
        {"with progress queued", Moment::progressQueued},
        {"with the overlay timer pending", Moment::overlayTimerPending},
        {"with the host's MIDI waiting", Moment::midiWaiting},
    };
    for (const auto& [what, moment] : moments)
    {
        SlowLibrary library;
        LoadedProcessor processor(library.folder.path(), DialogLog::Policy::hold);
        {
            HostWindow window(*processor);
            auto* editor = window.as<CTLNGUI>();
            switch (moment)
            {
                case Moment::duringALoad:
                    SlowLibrary::startSlowLoad(processor, library.b);
                    break;
                case Moment::progressQueued:
                    processor->loadProgress(0.5f, {}, {});
                    processor->loadProgress(0.6f, {}, {});
                    break;
                case Moment::overlayTimerPending:
                    editor->showLoading(1);
                    break;
                case Moment::midiWaiting:
                    Block().note(60, 100).render(*processor);
                    editor->postNoteMessage(juce::MidiMessage::noteOff(1, 60));
                    break;
            }
            window.close();
        }
        // What was queued for the window finds it gone; a load still running ends normally.
        drainMessages();
        processor.dialogs->answerHeld(false);
        ASSERT_TRUE(waitForLoader(*processor)) << what;
        EXPECT_FALSE(processor->loadInProgress) << what;

        // The next window starts clean: nothing of the last one's MIDI reaches it.
        RecordingEditor next(*processor);
        next.takeProcessorFeed();
        EXPECT_TRUE(next.reflected.empty()) << what;
        EXPECT_EQ(next.getLoadingOverlay().getParentComponent(), nullptr) << what;
    }
}

TEST(EditorShellTest, WithoutInstrumentsTheWindowLeadsToAFolderAndShowsItsFirstInstrument)
{
    TempFolder library;
    InstrumentRecipe recipe;
    recipe.layout = playerLayout(640, 300);
    writeTestInstrument(library.file(), "A.qse", recipe);

    forgetStoredFolder();
    CTLN processor;
    auto dialogs = scriptDialogs(processor, DialogLog::Policy::choose);
    dialogs->folderToChoose = library.file();
    ASSERT_TRUE(processor.instrumentFiles.isEmpty());

    HostWindow window(processor);
    auto* editor = window.as<CTLNGUI>();
    auto* view = dynamic_cast<CNoInstrumentsView*>(editor->getNoInstrumentsView());
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->isVisible());
    EXPECT_FALSE(editor->getPanel()->isVisible());
    EXPECT_EQ(view->getBounds(), juce::Rectangle<int>(0, 0, 600, 250));
    EXPECT_EQ(view->getMessageLabel().getText(), "Cannot find any instruments.");
    EXPECT_EQ(view->getMessageLabel().getBounds(), juce::Rectangle<int>(0, 0, 600, 190));
    EXPECT_EQ(view->getChooseButton().getBounds(), juce::Rectangle<int>(225, 110, 150, 30));
    EXPECT_GT(editor->getIndexOfChildComponent(view), editor->getIndexOfChildComponent(editor->getPanel()));

    view->getChooseButton().triggerClick();
    ASSERT_TRUE(pumpUntil([&] { return dialogs->chooserTitles.size() == 1; }));
    EXPECT_EQ(dialogs->chooserTitles[0], "Locate instrument folder");
    ASSERT_TRUE(waitForLoader(processor));

    EXPECT_FALSE(view->isVisible());
    EXPECT_TRUE(editor->getPanel()->isVisible());
    EXPECT_EQ(editor->getBounds(), juce::Rectangle<int>(0, 0, 640, 300));
}

TEST(EditorShellTest, OpeningTheWindowAfterAFailedLoadTriesTheCurrentInstrumentAgain)
{
    TempFolder folder;
    InstrumentRecipe recipe;
    recipe.layout = playerLayout(320, 160);
    const auto a = writeTestInstrument(folder.file(), "A.qse", recipe);
    LoadedProcessor processor(folder.path());

    // A request for a file that is not there fails while no window is open.
    processor->loadInstrument(-1, folder.path() + "/Missing.qse", {}, false);
    ASSERT_TRUE(waitForLoader(*processor));
    ASSERT_FALSE(processor->loadSucceeded);
    EXPECT_TRUE(processor.dialogs->messages.isEmpty());

    HostWindow window(*processor);
    EXPECT_EQ(processor->requestedInstrumentPath, a);
    ASSERT_TRUE(waitForLoader(*processor));
    EXPECT_TRUE(processor->loadSucceeded);
    EXPECT_EQ(window.as<CTLNGUI>()->getBounds(), juce::Rectangle<int>(0, 0, 320, 160));
}

TEST(EditorShellTest, TheMeterFeedClearsThePeakSlotsEveryFiftyMilliseconds)
{
    TempFolder folder;
    writeTestInstrument(folder.file(), "A.qse", {});
    LoadedProcessor processor(folder.path());
    RecordingEditor editor(*processor);
    for (auto& slot : processor->peakLevels)
        slot = 0.5f;
    ASSERT_TRUE(pumpUntil(
        [&]
        {
            for (const auto& slot : processor->peakLevels)
                if (slot.load() != 0.0f)
                    return false;
            return true;
        }));
}
}  // namespace
