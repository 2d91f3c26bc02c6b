// The information view: its text and colours, and the keys that close it. It is a real alert
// window, on the tests' own display.
#include "EditorTestSupport.h"
#include "PictureCheck.h"

namespace
{
using namespace editortest;

// The text is expected to be pure black or pure white, unlike the loading overlay's label, which
// goes only 70 % of the way. The demo's blue has channels 42, 111 and 151 and falls on the dark
// side, so it gets white text.
TEST(InformationViewTest, InTheInstrumentsColourWithContrastingText)
{
    struct Case
    {
        const char* what;
        juce::Colour colour;
        juce::Colour text;
    };
    const Case cases[] = {
        {"light", juce::Colours::white, juce::Colours::black},
        {"dark", juce::Colours::black, juce::Colours::white},
        {"the demo's blue", juce::Colour((juce::uint32)demoColour), juce::Colours::white},
    };
    for (const auto& c : cases)
    {
        const auto window = CTLNDialogs::makeInformationWindow("Tessaline", "Vendor: Quorvik", c.colour);
        EXPECT_EQ(window->getName(), "Tessaline") << c.what;
        EXPECT_EQ(window->findColour(juce::AlertWindow::backgroundColourId), c.colour) << c.what;
        EXPECT_EQ(window->findColour(juce::AlertWindow::textColourId), c.text) << c.what;
        // The buttons are looked up among the window's children by type, in child order, so the
        // comparison below fixes their order as well as their captions.
        juce::StringArray buttons;
        for (auto* child : window->getChildren())
            if (auto* button = dynamic_cast<juce::TextButton*>(child))
                buttons.add(button->getButtonText());
        EXPECT_EQ(buttons, juce::StringArray({"OK", "Cancel"})) << c.what;
    }
}

TEST(InformationViewTest, ReturnClosesItAsOkAndEscapeAsCancel)
{
    struct Case
    {
        const char* what;
        int key;
        int result;
    };
    const Case cases[] = {
        {"Return", juce::KeyPress::returnKey, 1},
        {"Escape", juce::KeyPress::escapeKey, 0},
    };
    for (const auto& c : cases)
    {
        auto window = CTLNDialogs::makeInformationWindow("Tessaline", "Vendor: Quorvik", juce::Colours::white);
        // Starts outside the expected answers: Escape gives 0, so a start of 0 would end the wait
        // below before the callback had run.
        int result = -1;
        // Shown without a modal loop, as inside a plug-in; the answer comes back later.
        window->enterModalState(true, juce::ModalCallbackFunction::create([&result](int r) { result = r; }), false);
        ASSERT_TRUE(window->isCurrentlyModal()) << c.what;
        // Called through Component, where keyPressed is public. The key goes straight to the
        // window, so the test does not depend on keyboard focus.
        EXPECT_TRUE(static_cast<juce::Component&>(*window).keyPressed(juce::KeyPress(c.key))) << c.what;
        // The callback runs from the message loop, after keyPressed has returned, so the loop has
        // to turn before the result can be compared.
        ASSERT_TRUE(pumpUntil([&] { return result >= 0; })) << c.what;
        EXPECT_EQ(result, c.result) << c.what;
        // The last argument of enterModalState is false, so dismissal does not delete the window
        // and it can still be asked.
        EXPECT_FALSE(window->isCurrentlyModal()) << c.what;
    }
}

TEST(InformationViewTest, PicturesInADarkAndALightColour)
{
    struct Case
    {
        const char* picture;
        int32_t colour;
    };
    const Case cases[] = {
        {"information-view", demoColour},
        {"information-view-light", (int32_t)0xFFFFFFFF},
    };
    for (const auto& c : cases)
    {
        // What the info button of a loaded instrument asks the dialogs to show.
        TempFolder folder;
        InstrumentRecipe recipe;
        recipe.colour = c.colour;
        writeTestInstrument(folder.file(), "A.qse", recipe);
        LoadedProcessor processor(folder.path());
        useTestFont(*processor);
        // The info button is on the processor's window, whose place on the desktop puts the
        // module's look in force.
        const std::unique_ptr<juce::AudioProcessorEditor> editor(processor->createEditor());
        editor->addToDesktop(0);
        processor->showInfo();
        ASSERT_EQ(processor.dialogs->infoTexts.size(), 1) << c.picture;
        EXPECT_EQ(processor.dialogs->infoTexts[0], "Vendor: Quorvik\nEngine Version: 2.84\nPlayer Version: 2.84\n"
                                                       + CTLN::memoryText(processor->engine.memoryUse()));

        const auto window = CTLNDialogs::makeInformationWindow(processor->pluginName, processor.dialogs->infoTexts[0],
                                                               processor.dialogs->infoColours[0]);
        EXPECT_TRUE(pictures::matchesReference(pictures::render(*window), c.picture));
    }
}
}  // namespace
