// The panel builder: every kind of control built from a layout with its attributes and wiring,
// the picture store and its fallbacks, the panel's colour, and layouts that cannot be read.

#include "BuiltInPictures.h"
#include "CKnob.h"
#include "ControlProperties.h"
#include "PanelFixture.h"
#include "PictureFixture.h"
#include "PictureText.h"

#include <functional>

namespace
{
using namespace panelfixture;

// A PNG of the size drawn for the store: "<N>" + base-64 text + "</N>".
std::string pictureElement(int number, int width, int height)
{
    // The element's tag is the bare picture number, the same number a control gives in its
    // attribute 1 to ask for that picture.
    const auto png = picturefixture::png(picturefixture::drawing(juce::Image::ARGB, width, height));
    const auto tag = std::to_string(number);
    return "<" + tag + ">" + PictureText::encode(png.getData(), png.getSize()).toStdString() + "</" + tag + ">";
}

template <typename Kind>
Kind* as(juce::Component* component)
{
    // A gtest ASSERT can't be used in a function that returns a value, so a wrong type is recorded
    // with EXPECT and null is returned.
    auto* kind = dynamic_cast<Kind*>(component);
    EXPECT_NE(kind, nullptr);
    return kind;
}
}  // namespace

TEST(PanelBuilder, EveryKindOfControlWithItsAttributesInDocumentOrder)
{
    LoadedPanel loaded(
        layout("<images>" + pictureElement(1, 40, 400) + pictureElement(2, 20, 10) + pictureElement(3, 6, 30)
               + pictureElement(4, 40, 20)
               + "</images>"
                 "<label x=\"10\" y=\"5\" width=\"120\" height=\"20\" 2=\"1\" 5=\"36\" 6=\"DejaVu Sans\" 7=\"15.5\" "
                 "8=\"Hello\" 16777957=\"ff102030\"/>"
                 "<keyboard x=\"0\" y=\"150\" width=\"400\" height=\"50\" 2=\"5\" 3=\"yes\" 4=\"48,72\" "
                 "16797800=\"cc5cc8ff\"/>"
                 "<knob x=\"10\" y=\"40\" width=\"30\" height=\"30\" 2=\"2\" 9=\"5\" 16782197=\"ff5cc8ff\"/>"
                 "<knob x=\"50\" y=\"40\" 1=\"1\" 2=\"201\"/>"
                 "<combo x=\"100\" y=\"40\" 2=\"3\"/>"
                 "<button x=\"160\" y=\"40\" width=\"60\" height=\"20\" 2=\"9\" 8=\"Panic\" 3=\"1\" "
                 "16777572=\"ff7a2424\"/>"
                 "<button x=\"230\" y=\"40\" width=\"40\" height=\"20\" 1=\"4\" 2=\"10\" 10=\"61\"/>"
                 "<fader x=\"280\" y=\"10\" width=\"20\" height=\"100\" 1=\"2\" 2=\"100\"/>"
                 "<meter x=\"310\" y=\"10\" width=\"6\" height=\"30\" 1=\"3\" 2=\"1\" 3=\"1\"/>"
                 "<unknown/>"));
    auto& panel = *loaded.panel;
    EXPECT_TRUE(panel.getLayoutError().isEmpty());
    EXPECT_EQ(panel.getBounds(), juce::Rectangle<int>(0, 0, 400, 200));

    // Created in document order, each the topmost child when it came.
    const auto& controls = panel.getControls();
    // The layout has ten elements after the images. The unknown one creates no control and raises
    // no error, which leaves nine. The checks below index into this list, so a wrong count ends
    // the test here.
    ASSERT_EQ(controls.size(), 9);
    for (int i = 0; i < controls.size(); ++i)
    {
        // JUCE paints children from index 0 upwards, so equal indices mean that a later element is
        // drawn over an earlier one.
        EXPECT_EQ(panel.getChildComponent(i), controls[i]) << i;
        EXPECT_TRUE(controls[i]->isVisible()) << i;
    }

    auto* label = as<juce::Label>(controls[0]);
    EXPECT_EQ(label->getBounds(), juce::Rectangle<int>(10, 5, 120, 20));
    EXPECT_EQ(label->getText(), "Hello");
    // 36 is JUCE's horizontallyCentred (4) plus verticallyCentred (32), so the text is centred
    // both ways.
    EXPECT_EQ(label->getJustificationType().getFlags(), 36);
    EXPECT_EQ(label->getFont().getTypefaceName(), "DejaVu Sans");
    EXPECT_FLOAT_EQ(label->getFont().getHeight(), 15.5f);
    // The long attribute numbers are JUCE colour ids plus 100. Label::textColourId is 0x1000281,
    // or 16777857, so the attribute 16777957 sets it.
    EXPECT_EQ(label->findColour(juce::Label::textColourId), juce::Colour(0xff102030));
    EXPECT_EQ(label->getProperties()[ControlProperty::binding], juce::var(1));

    auto* keyboard = as<CPlayerKeyboard>(controls[1]);
    // What an attribute number means depends on the kind of control: 2 is the binding on the label
    // but the MIDI channel here, and 3 turns on the octave labels here but makes a button toggle.
    EXPECT_EQ(keyboard->getMidiChannel(), 5);
    EXPECT_TRUE(keyboard->getShowOctaveLabels());
    EXPECT_EQ(keyboard->getRangeStart(), 48);
    EXPECT_EQ(keyboard->getRangeEnd(), 72);
    EXPECT_EQ(keyboard->findColour(juce::MidiKeyboardComponent::keyDownOverlayColourId), juce::Colour(0xcc5cc8ff));

    auto* plainKnob = as<juce::Slider>(controls[2]);
    // Without attribute 1 the knob is an ordinary slider, and its picture property is absent
    // altogether, not set to some number.
    EXPECT_EQ(dynamic_cast<CKnob*>(plainKnob), nullptr);
    EXPECT_EQ(plainKnob->getBounds(), juce::Rectangle<int>(10, 40, 30, 30));
    EXPECT_EQ(plainKnob->getSliderStyle(), juce::Slider::RotaryVerticalDrag);
    EXPECT_EQ(plainKnob->getProperties()[ControlProperty::groupMask], juce::var("5"));
    EXPECT_FALSE(plainKnob->getProperties().contains(ControlProperty::picture));
    // A picture knob takes the element's size, not its frame's.
    auto* pictureKnob = as<CKnob>(controls[3]);
    // The 40 x 400 picture is a column of square frames, 400 / 40 = 10 of them. One frame would
    // measure 40 x 40, yet the knob is 50 x 50, the size used when an element gives no width or
    // height.
    EXPECT_EQ(pictureKnob->getBounds(), juce::Rectangle<int>(50, 40, 50, 50));
    EXPECT_EQ(pictureKnob->getFrameCount(), 10);
    EXPECT_EQ(pictureKnob->getProperties()[ControlProperty::picture], juce::var(1));

    auto* combo = as<juce::ComboBox>(controls[4]);
    EXPECT_EQ(combo->getBounds(), juce::Rectangle<int>(100, 40, 50, 50));
    // Binding 3 also picks the item list: Poly, Mono, Legato.
    ASSERT_EQ(combo->getNumItems(), 3);
    EXPECT_EQ(combo->getItemText(2), "Legato");
    EXPECT_EQ(combo->getItemId(0), 1);

    auto* textButton = as<juce::TextButton>(controls[5]);
    EXPECT_EQ(textButton->getButtonText(), "Panic");
    EXPECT_TRUE(textButton->getClickingTogglesState());
    EXPECT_EQ(textButton->findColour(juce::TextButton::buttonColourId), juce::Colour(0xff7a2424));
    // The picture's halves are the two states; the element's bounds win over the picture's size.
    auto* imageButton = as<juce::ImageButton>(controls[6]);
    EXPECT_EQ(imageButton->getName(), "button");
    EXPECT_EQ(imageButton->getBounds(), juce::Rectangle<int>(230, 40, 40, 20));
    // The 40 x 20 picture is cut into two 20 x 20 halves, normal on the left and down on the
    // right. Pixel x = 3 of the down image is therefore x = 20 + 3 = 23 in the stored picture.
    EXPECT_EQ(imageButton->getNormalImage().getBounds(), juce::Rectangle<int>(0, 0, 20, 20));
    EXPECT_EQ(imageButton->getDownImage().getPixelAt(3, 10), panel.findPicture(4).getPixelAt(23, 10));
    EXPECT_FALSE(imageButton->getClickingTogglesState());
    EXPECT_EQ(imageButton->getProperties()[ControlProperty::noteNumber], juce::var(61));

    auto* fader = as<RFader>(controls[7]);
    // The handle takes its height from the 20 x 10 picture, while the fader's own height of 100
    // comes from the element.
    EXPECT_EQ(fader->handleHeight(), 10);
    EXPECT_EQ(fader->getProperties()[ControlProperty::picture], juce::var(2));

    auto* meter = as<RLevelMeter>(controls[8]);
    EXPECT_TRUE(meter->isFadeMode());
    EXPECT_EQ(meter->getBounds(), juce::Rectangle<int>(310, 10, 6, 30));

    // The lists by kind.
    EXPECT_EQ(panel.getLabels().size(), 1);
    EXPECT_EQ(panel.getKeyboards().size(), 1);
    EXPECT_EQ(panel.getKnobs().size(), 2);
    EXPECT_EQ(panel.getCombos().size(), 1);
    EXPECT_EQ(panel.getButtons().size(), 2);
    EXPECT_EQ(panel.getFaders().size(), 1);
    EXPECT_EQ(panel.getMeters().size(), 1);
}

TEST(PanelBuilder, EveryControlCallsItsListener)
{
    // The combo needs binding 1 to have items to select, and the fader needs an attribute 1 to be
    // created at all, even though no picture 7 is in the store.
    LoadedPanel loaded(layout("<knob/><combo 2=\"1\"/><button/><fader 1=\"7\"/><keyboard/>"));
    auto& panel = *loaded.panel;
    auto& heard = loaded.listeners;

    panel.getKnobs()[0]->setValue(0.5);
    panel.getCombos()[0]->setSelectedItemIndex(2);
    panel.getButtons()[0]->triggerClick();
    panel.getFaders()[0]->setValue(0.25f, true, true);
    // The note goes into the panel's keyboard state and not through the keyboard component, so
    // this checks the listener on the state itself.
    panel.keyboardState.noteOn(1, 60, 1.0f);
    deliverPostedMessages();  // clicks and combo box changes are posted

    // A JUCE slider also notifies asynchronously by default, so none of these counts may be read
    // before the posted messages have been delivered.
    EXPECT_EQ(heard.sliderChanges, 1);
    EXPECT_EQ(heard.comboChanges, 1);
    EXPECT_EQ(heard.buttonClicks, 1);
    EXPECT_EQ(heard.faderChanges, 1);
    EXPECT_EQ(heard.notesOn, 1);
}

TEST(PanelBuilder, ASecondLayoutReplacesEveryControlAndKeepsTheKeyboardState)
{
    LoadedPanel loaded(layout("<knob/><knob/><keyboard/>", 300, 150));
    auto& panel = *loaded.panel;
    // A SafePointer turns null when its component is deleted, so it tells a destroyed knob from
    // one that was merely removed from the panel.
    juce::Component::SafePointer<juce::Component> firstKnob(panel.getKnobs()[0]);
    ASSERT_EQ(panel.getNumChildComponents(), 3);

    // Loading puts the new instrument into the same engine. The panel's controls are rebuilt by
    // the loadLayout call that follows.
    ASSERT_TRUE(load(loaded.engine, instrument(layout("<label/>", 500, 260))));
    panel.loadLayout();
    EXPECT_EQ(firstKnob.getComponent(), nullptr);
    EXPECT_EQ(panel.getKnobs().size(), 0);
    EXPECT_EQ(panel.getKeyboards().size(), 0);
    EXPECT_EQ(panel.getNumChildComponents(), 1);
    EXPECT_EQ(panel.getBounds(), juce::Rectangle<int>(0, 0, 500, 260));

    // The state and its listener are the panel's, not the layout's.
    panel.keyboardState.noteOn(1, 64, 0.5f);
    EXPECT_EQ(loaded.listeners.notesOn, 1);
}

TEST(PanelBuilder, EdgeCasesOfTheBuilder)
{
    // Each case alters a plain description before the panel is built from it, then inspects the
    // finished panel.
    struct Case
    {
        const char* what;
        std::function<void(QInstrumentDescription&)> describe;
        std::function<void(LoadedPanel&)> check;
    };
    // The inner lambda copies the text because it is called long after this parameter has gone; a
    // reference would dangle.
    const auto withLayout = [](std::string text) { return [text](QInstrumentDescription& d) { d.layout = text; }; };
    const Case cases[] = {
        {"an instrument without a background shows the built-in 593 x 242 picture", withLayout(layout("")),
         [](LoadedPanel& p)
         {
             EXPECT_EQ(p.panel->getBackgroundImage().getBounds(), juce::Rectangle<int>(0, 0, 593, 242));
             EXPECT_EQ(p.panel->getBackgroundImage().getPixelAt(300, 150),
                       BuiltInPictures::background().getPixelAt(300, 150));
         }},
        {"a background that does not decode leaves the colour alone",
         [](QInstrumentDescription& d)
         {
             d.layout = layout("");
             d.image = {'P', 'N', 'G', 0, 1, 2, 3};
         },
         [](LoadedPanel& p) { EXPECT_FALSE(p.panel->getBackgroundImage().isValid()); }},
        {"pictures no control uses are dropped: a knob on 2 keeps 2, not 1",
         withLayout(
             layout("<images>" + pictureElement(1, 8, 8) + pictureElement(2, 8, 8) + "</images><knob 1=\"2\"/>")),
         [](LoadedPanel& p)
         {
             // Pictures are looked up by their number and not by their position, so dropping
             // picture 1 doesn't renumber picture 2.
             ASSERT_EQ(p.panel->getPictures().size(), 1);
             EXPECT_TRUE(p.panel->findPicture(2).isValid());
             EXPECT_FALSE(p.panel->findPicture(1).isValid());
         }},
        {"a button whose picture is not in the store shows the built-in button; without 1 it is a text button",
         withLayout(layout("<button 1=\"9\"/><button/>")),
         [](LoadedPanel& p)
         {
             // The presence of attribute 1 decides the class of the button, whether or not the
             // store has that picture.
             auto* pictureButton = dynamic_cast<juce::ImageButton*>(p.panel->getButtons()[0]);
             ASSERT_NE(pictureButton, nullptr);
             EXPECT_EQ(pictureButton->getNormalImage().getBounds(), juce::Rectangle<int>(0, 0, 17, 17));
             // Each half of the built-in picture is 17 wide, so x = 8 in the down image is x = 17
             // + 8 = 25 in the whole.
             EXPECT_EQ(pictureButton->getDownImage().getPixelAt(8, 8), BuiltInPictures::button().getPixelAt(25, 8));
             EXPECT_NE(dynamic_cast<juce::TextButton*>(p.panel->getButtons()[1]), nullptr);
         }},
        {"a fader without 1 creates nothing, and the next element is still read",
         withLayout(layout("<fader/><label 8=\"after\"/>")),
         [](LoadedPanel& p)
         {
             // Unlike a button, a fader has no form without a picture number. The skipped element
             // leaves no null entry either: the label is the only control.
             EXPECT_EQ(p.panel->getFaders().size(), 0);
             ASSERT_EQ(p.panel->getControls().size(), 1);
             EXPECT_EQ(p.panel->getLabels()[0]->getText(), "after");
         }},
        {"a knob whose picture is missing gets no frames", withLayout(layout("<knob 1=\"5\"/>")),
         [](LoadedPanel& p)
         {
             // The missing picture doesn't turn it into an ordinary slider. It stays a picture
             // knob with zero frames, at the default size.
             auto* knob = dynamic_cast<CKnob*>(p.panel->getKnobs()[0]);
             ASSERT_NE(knob, nullptr);
             EXPECT_EQ(knob->getFrameCount(), 0);
             EXPECT_EQ(knob->getBounds(), juce::Rectangle<int>(0, 0, 50, 50));
         }},
        {"a meter without a picture of its own shows the built-in one", withLayout(layout("<meter 2=\"1\"/>")),
         [](LoadedPanel& p)
         {
             ASSERT_EQ(p.panel->getMeters().size(), 1);
             // -1 in the picture property marks the built-in picture, as opposed to a number from
             // the store.
             EXPECT_EQ(p.panel->getMeters()[0]->getProperties()[ControlProperty::picture], juce::var(-1));
         }},
        {"a keyboard range without a comma is applied as 48 to 0 and the panel still draws",
         withLayout(layout("<keyboard width=\"200\" 4=\"48\"/>")),
         [](LoadedPanel& p)
         {
             // The missing second value reads as 0 and the range is kept as it is, neither swapped
             // nor clamped. The snapshot then forces a paint with the start above the end.
             EXPECT_EQ(p.panel->getKeyboards()[0]->getRangeStart(), 48);
             EXPECT_EQ(p.panel->getKeyboards()[0]->getRangeEnd(), 0);
             EXPECT_TRUE(p.panel->createComponentSnapshot(p.panel->getLocalBounds()).isValid());
         }},
        {"a label font taller than any screen still draws", withLayout(layout("<label 7=\"1e300\" 8=\"tall\"/>")),
         [](LoadedPanel& p) { EXPECT_TRUE(p.panel->createComponentSnapshot(p.panel->getLocalBounds()).isValid()); }},
        {"the website is the root's", withLayout("<player website=\"https://example.org/\"/>"),
         [](LoadedPanel& p) { EXPECT_EQ(p.panel->getWebsite(), "https://example.org/"); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto description = instrument("");
        // The description has to be complete before LoadedPanel is constructed, because the panel
        // is already built when the checks run.
        c.describe(description);
        LoadedPanel loaded(description);
        // Missing pictures, an undecodable background and a malformed range are all tolerated:
        // none of them counts as a layout error.
        EXPECT_TRUE(loaded.panel->getLayoutError().isEmpty());
        c.check(loaded);
    }
}

TEST(PanelBuilder, ALayoutThatCannotBeReadLeavesThePanelEmptyAtItsSize)
{
    struct Case
    {
        const char* layout;
        const char* message;
    };
    // The first layout isn't well-formed XML. The second parses but has the wrong root element, so
    // the two fail at different stages with different messages.
    const Case cases[] = {
        {"<player><knob></player>", "Layout XML Format Error: "},
        {"<panel width=\"100\"/>", "Tessaline: No Player Node found"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.layout);
        // Starting from a good layout gives the failed one something to clear and a size to keep.
        // The panel stays at 320 x 160 and ignores the width of 100 in the second case.
        LoadedPanel loaded(layout("<knob/><label/>", 320, 160));
        // The engine accepts an instrument whose layout is unreadable; the error appears only once
        // the panel reads that layout.
        ASSERT_TRUE(load(loaded.engine, instrument(c.layout)));
        loaded.panel->loadLayout();
        EXPECT_EQ(loaded.panel->getNumChildComponents(), 0);
        EXPECT_EQ(loaded.panel->getKnobs().size(), 0);
        EXPECT_EQ(loaded.panel->getBounds(), juce::Rectangle<int>(0, 0, 320, 160));
        // Exactly one message means that the first, good layout reported nothing and the bad one
        // reported once.
        ASSERT_EQ(loaded.listeners.layoutErrors.size(), 1);
        // Only the start is compared, which leaves room for details after the fixed prefix.
        EXPECT_TRUE(loaded.listeners.layoutErrors[0].startsWith(c.message)) << loaded.listeners.layoutErrors[0];
        EXPECT_EQ(loaded.panel->getLayoutError(), loaded.listeners.layoutErrors[0]);
    }
}

TEST(PanelBuilder, TheInstrumentColourHighlightsPopupMenusUnlessItIsTransparent)
{
    // The default look and feel is shared by the process, so the menu colours outlive the panel
    // that set them. The order of the cases matters: the third expects the colours left by the
    // second.
    auto& look = juce::LookAndFeel::getDefaultLookAndFeel();
    const auto highlight = juce::PopupMenu::highlightedBackgroundColourId;
    const auto highlightText = juce::PopupMenu::highlightedTextColourId;
    struct Case
    {
        juce::uint32 colour;
        juce::uint32 expectedHighlight;
        juce::uint32 expectedText;
    };
    const Case cases[] = {
        {0xff2a6f97, 0xff2a6f97, 0xffffffff},  // a dark blue gets white text
        {0xffe0e080, 0xffe0e080, 0xff000000},  // a light yellow black text
        {0x00ff0000, 0xffe0e080, 0xff000000},  // no alpha: the last colours stay
    };
    for (const auto& c : cases)
    {
        auto description = instrument(layout(""));
        // The setting is a signed 32-bit number, so an opaque colour becomes negative: 0xff2a6f97
        // is stored as -13996137. The bits are unchanged, and the panel reads them back as the
        // same colour.
        description.settings.colour = static_cast<int32_t>(c.colour);
        LoadedPanel loaded(description);
        EXPECT_EQ(look.findColour(highlight), juce::Colour(c.expectedHighlight)) << std::hex << c.colour;
        EXPECT_EQ(look.findColour(highlightText), juce::Colour(c.expectedText)) << std::hex << c.colour;
        // The panel's own slider background takes the colour in every case, the fully transparent
        // one included; only the popup menu colours depend on the alpha.
        EXPECT_EQ(loaded.panel->findColour(juce::Slider::backgroundColourId), juce::Colour(c.colour));
    }
}
