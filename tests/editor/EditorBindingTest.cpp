// The window's routing of its panel to the control binding: controls moved by the user reach the
// engine (not while a load holds it), the refresh after a load, note buttons reflected through
// posted messages, the meter feed from the processor's peak slots, and a layout's error message.
#include "EditorTestSupport.h"

namespace
{
using namespace editortest;

// One control of each routed kind: a gain knob, a play-mode combo box, a group-volume fader, a
// note button on key 61, a meter on the left output and the instrument's name.
const char* const boundLayout = "<player width=\"400\" height=\"200\">"
                                "<label 2=\"1\"/><knob 2=\"2\"/><combo 2=\"3\"/><fader 1=\"4\" 2=\"100\"/>"
                                "<button 2=\"10\" 10=\"61\"/><meter 2=\"1\"/></player>";

struct BoundWindow
{
    BoundWindow()
    {
        InstrumentRecipe recipe;
        recipe.name = "Bound";
        recipe.layout = boundLayout;
        writeTestInstrument(folder.file(), "A.qse", recipe);
        processor = std::make_unique<LoadedProcessor>(folder.path());
        editor = std::make_unique<CTLNGUI>(**processor);
        editor->setVisible(true);
        Block().render(**processor);  // the queue starts empty
    }

    CTLN& plugin() { return **processor; }
    CPlayerGUI& panel() { return *editor->getPanel(); }

    TempFolder folder;
    std::unique_ptr<LoadedProcessor> processor;
    std::unique_ptr<CTLNGUI> editor;
};
}  // namespace

TEST(EditorBindingTest, ControlsWriteTheEngineAndALoadShowsItsSettings)
{
    BoundWindow window;
    auto& panel = window.panel();
    auto& engine = window.plugin().engine;
    ASSERT_EQ(panel.getControls().size(), 6);

    // The refresh after the load: the name, 0 dB, poly, the group's 0 dB.
    EXPECT_EQ(panel.getLabels()[0]->getText(), "Bound");
    EXPECT_NEAR(panel.getKnobs()[0]->getValue(), 1.0 - 6.0 / 36.0, 1e-6);
    EXPECT_EQ(panel.getCombos()[0]->getText(), "Poly");
    EXPECT_NEAR(panel.getFaders()[0]->getValue(), 1.0 - 6.0 / 36.0, 1e-6);

    panel.getKnobs()[0]->setValue(0.5, juce::sendNotificationSync);
    panel.getCombos()[0]->setSelectedItemIndex(2, juce::sendNotificationSync);
    panel.getFaders()[0]->setValue(0.25f, true, true);
    EXPECT_FLOAT_EQ(engine.settings().gain, -12.0f);
    EXPECT_EQ(engine.settings().playMode, PlayMode::Legato);
    EXPECT_FLOAT_EQ(engine.currentGroup()->settings.volume, -21.0f);
}

TEST(EditorBindingTest, NothingIsWrittenWhileALoadHoldsTheEngine)
{
    BoundWindow window;
    auto& engine = window.plugin().engine;
    window.plugin().suspendProcessing(true);
    window.panel().getKnobs()[0]->setValue(0.25, juce::sendNotificationSync);
    window.editor->refreshControls();
    window.plugin().suspendProcessing(false);
    EXPECT_FLOAT_EQ(engine.settings().gain, 0.0f);
    // Nor did the refresh run: the knob still stands where the user left it.
    EXPECT_DOUBLE_EQ(window.panel().getKnobs()[0]->getValue(), 0.25);

    window.editor->refreshControls();
    EXPECT_NEAR(window.panel().getKnobs()[0]->getValue(), 1.0 - 6.0 / 36.0, 1e-6);
}

TEST(EditorBindingTest, ANoteButtonPlaysOnceAndComesBackAsAReflection)
{
    BoundWindow window;
    auto& engine = window.plugin().engine;
    auto& button = *window.panel().getButtons()[0];
    button.setState(juce::Button::buttonDown);
    // Once: the keyboard state lit the key without its listener, the window, queueing it again.
    ASSERT_EQ(engine.queuedEventCount(), 1);
    EXPECT_EQ(engine.queuedEvents()[0].status, 0x90);
    EXPECT_EQ(engine.queuedEvents()[0].data1, 61);
    EXPECT_TRUE(window.panel().keyboardState.isNoteOn(1, 61));

    // The posted note is reflected on the button without a second note.
    drainMessages();
    EXPECT_EQ(button.getState(), juce::Button::buttonDown);
    EXPECT_EQ(engine.queuedEventCount(), 1);

    button.setState(juce::Button::buttonNormal);
    drainMessages();
    ASSERT_EQ(engine.queuedEventCount(), 2);
    EXPECT_EQ(engine.queuedEvents()[1].status, 0x80);
    EXPECT_FALSE(window.panel().keyboardState.isNoteOn(1, 61));
}

TEST(EditorBindingTest, TheMeterTimerFeedsThePeakSlotsAndEmptiesThem)
{
    BoundWindow window;
    auto& meter = *window.panel().getMeters()[0];
    for (int tick = 0; tick < 31; ++tick)
        meter.decayStep();
    auto& slots = window.plugin().peakLevels;
    slots[0] = 0.5f;
    slots[5] = 0.25f;
    // Within a period of the feed: the meter rises to the peak (then falls 1 dB a tick).
    ASSERT_TRUE(pumpUntil([&] { return meter.getLevel() > -10.0f; }));
    EXPECT_LE(meter.getLevel(), -6.0f);
    EXPECT_EQ(slots[0].load(), 0.0f);
    EXPECT_EQ(slots[5].load(), 0.0f);
}

TEST(EditorBindingTest, ALayoutThatCannotBeReadIsToldInAMessageBox)
{
    TempFolder folder;
    InstrumentRecipe recipe;
    recipe.layout = "<panel/>";
    writeTestInstrument(folder.file(), "A.qse", recipe);
    LoadedProcessor processor(folder.path());
    CTLNGUI editor(*processor);
    EXPECT_EQ(processor.dialogs->messages, juce::StringArray{"Tessaline: No Player Node found"});
}
