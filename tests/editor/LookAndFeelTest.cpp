// The plug-in's look: its colours, the popup-menu font, the menu bar, the toolbar and the combo
// box in its states.
#include "CLookAndFeel.h"
#include "EditorTestSupport.h"
#include "PictureCheck.h"

namespace
{
using namespace editortest;

TEST(LookAndFeelTest, ColoursFontAndPlainBackgrounds)
{
    CLookAndFeel look;
    EXPECT_EQ(look.findColour(juce::TextButton::buttonColourId), juce::Colour(0xFFFFFAFA));
    EXPECT_EQ(look.findColour(juce::ScrollBar::thumbColourId), juce::Colour(0xFFD3D3D3));
    EXPECT_EQ(look.findColour(juce::ProgressBar::backgroundColourId), juce::Colour(0xFF00FFFF));
    EXPECT_EQ(look.findColour(juce::ProgressBar::foregroundColourId), juce::Colour(0xFF87CEEB));
    // Everything else is the third look's.
    EXPECT_EQ(look.findColour(juce::Slider::thumbColourId),
              juce::LookAndFeel_V3().findColour(juce::Slider::thumbColourId));

    const auto font = look.getPopupMenuFont();
    EXPECT_EQ(font.getHeight(), 15.0f);
    EXPECT_FALSE(font.isBold());
    EXPECT_FALSE(font.isItalic());

    juce::Image image(juce::Image::ARGB, 40, 20, true);
    {
        juce::Graphics g(image);
        juce::MenuBarComponent bar;
        look.drawMenuBarBackground(g, 30, 10, true, bar);
        juce::Toolbar toolbar;
        look.paintToolbarBackground(g, 40, 20, toolbar);
    }
    EXPECT_EQ(image.getPixelAt(29, 9).getARGB(), 0xFFD3D3D3u) << "menu bar: plain light grey";
    EXPECT_EQ(image.getPixelAt(35, 15).getAlpha(), 0) << "toolbar: transparent";
}

TEST(LookAndFeelTest, TheProcessorsLookStylesItsWindows)
{
    forgetStoredFolder();
    CTLN processor;
    EXPECT_NE(dynamic_cast<CLookAndFeel*>(processor.lookAndFeel.get()), nullptr);
    RecordingEditor editor(processor);
    EXPECT_EQ(&editor.getLookAndFeel(), processor.lookAndFeel.get());
    // On the desktop the window makes the look every other window's (menus, dialogs).
    editor.addToDesktop(0);
    EXPECT_EQ(&juce::LookAndFeel::getDefaultLookAndFeel(), processor.lookAndFeel.get());
    EXPECT_EQ(&editor.getLoadingOverlay().getProgressBar().getLookAndFeel(), processor.lookAndFeel.get());
}

// One combo box drawn by the look in a given state, on a white page.
struct ComboState
{
    const char* what;
    bool enabled = true;
    bool buttonDown = false;
    bool focused = false;
    juce::Colour buttonColour{0xFF4080C0};
};

juce::Image drawCombo(CLookAndFeel& look, const ComboState& state, juce::Component* focusHolder = nullptr)
{
    constexpr int w = 120, h = 24, buttonX = 96, buttonW = 24;
    juce::ComboBox box;
    box.setLookAndFeel(&look);
    box.setColour(juce::ComboBox::backgroundColourId, juce::Colours::white);
    box.setColour(juce::ComboBox::outlineColourId, juce::Colour(0xFF202020));
    box.setColour(juce::ComboBox::focusedOutlineColourId, juce::Colours::red);
    box.setColour(juce::ComboBox::arrowColourId, juce::Colours::black);
    box.setColour(juce::ComboBox::buttonColourId, state.buttonColour);
    box.setBounds(0, 0, w, h);
    box.setEnabled(state.enabled);
    if (state.focused && focusHolder != nullptr)
    {
        focusHolder->addAndMakeVisible(box);
        box.setWantsKeyboardFocus(true);
        box.grabKeyboardFocus();
    }

    juce::Image image(juce::Image::ARGB, w, h, true);
    {
        juce::Graphics g(image);
        look.drawComboBox(g, w, h, state.buttonDown, buttonX, 0, buttonW, h, box);
    }
    box.setLookAndFeel(nullptr);
    return image;
}

TEST(LookAndFeelTest, TheComboBoxInItsStates)
{
    CLookAndFeel look;
    // A real window holds the focused box: keyboard focus needs a box on screen.
    juce::Component window;
    window.setBounds(0, 0, 200, 100);
    window.addToDesktop(0);
    window.setVisible(true);

    const ComboState normal{"normal"};
    const ComboState disabled{"disabled", false};
    const ComboState pressed{"button held down", true, true};
    const ComboState focused{"focused", true, false, true};
    const ComboState noButton{"transparent button colour", true, false, false, juce::Colour(0x004080C0)};

    const auto normalImage = drawCombo(look, normal);
    const auto disabledImage = drawCombo(look, disabled);
    const auto pressedImage = drawCombo(look, pressed);
    const auto focusedImage = drawCombo(look, focused, &window);
    const auto noButtonImage = drawCombo(look, noButton);

    // The outline: one pixel in the outline colour; two when focused, in the same colour (not
    // the focused-outline colour).
    EXPECT_EQ(normalImage.getPixelAt(0, 10), juce::Colour(0xFF202020));
    EXPECT_EQ(normalImage.getPixelAt(1, 10), juce::Colours::white);
    EXPECT_EQ(focusedImage.getPixelAt(0, 10), juce::Colour(0xFF202020));
    EXPECT_EQ(focusedImage.getPixelAt(1, 10), juce::Colour(0xFF202020));

    // The arrows: drawn in the arrow colour when enabled, absent when disabled.
    const juce::Point<int> upArrow(108, 9);  // inside the upward triangle
    EXPECT_EQ(normalImage.getPixelAt(upArrow.x, upArrow.y), juce::Colours::black);
    EXPECT_NE(disabledImage.getPixelAt(upArrow.x, upArrow.y), juce::Colours::black);

    // The button face: half as opaque when disabled, contrasted when held down, more saturated
    // when focused; none for a transparent button colour.
    const juce::Point<int> face(100, 12);  // on the face, clear of the arrows
    const auto normalFace = normalImage.getPixelAt(face.x, face.y);
    EXPECT_NE(normalFace, juce::Colours::white);
    EXPECT_GT(pictures::channelDifference(disabledImage.getPixelAt(face.x, face.y), juce::Colours::white), 0);
    EXPECT_LT(pictures::channelDifference(disabledImage.getPixelAt(face.x, face.y), juce::Colours::white),
              pictures::channelDifference(normalFace, juce::Colours::white));
    EXPECT_NE(pressedImage.getPixelAt(face.x, face.y), normalFace);
    EXPECT_GT(focusedImage.getPixelAt(face.x, face.y).getSaturation(), normalFace.getSaturation());
    EXPECT_EQ(noButtonImage.getPixelAt(face.x, face.y), juce::Colours::white);
    EXPECT_EQ(noButtonImage.getPixelAt(upArrow.x, upArrow.y), juce::Colours::black);

    // All five side by side, as a picture.
    juce::Image strip(juce::Image::ARGB, 120, 5 * 28, true);
    {
        juce::Graphics g(strip);
        g.fillAll(juce::Colours::white);
        int y = 2;
        for (const auto* image : {&normalImage, &focusedImage, &pressedImage, &disabledImage, &noButtonImage})
        {
            g.drawImageAt(*image, 0, y);
            y += 28;
        }
    }
    EXPECT_TRUE(pictures::matchesReference(strip, "combo-box-states"));
    window.removeFromDesktop();
}
}  // namespace
