// The panel's controls drawn headless in a changed state (knob turned, fader moved, meters lit
// and falling, keys held) and compared with reviewed pictures. Each control sits on a plain
// bench, since a real panel's background shows through them.

#include "BuiltInPictures.h"
#include "CKnob.h"
#include "CPlayerKeyboard.h"
#include "PictureComparison.h"
#include "RFader.h"
#include "RLevelMeter.h"

namespace
{
// A plain dark surface holding the controls under test.
struct Bench : juce::Component
{
    // The colour filled in below is opaque, so every pixel a control leaves untouched has a known
    // value in the snapshot.
    Bench(int width, int height) { setSize(width, height); }
    void paint(juce::Graphics& g) override { g.fillAll(juce::Colour(0xff1f282e)); }
};

// Loads from the demo folder under the resource path fixed at build time. A file that is missing
// or unreadable gives an invalid image instead of an error.
juce::Image demoPicture(const char* name)
{
    return juce::ImageFileFormat::loadFrom(juce::File(TESSALINE_RESOURCES).getChildFile("demo").getChildFile(name));
}

class ControlPictures : public testing::Test
{
protected:
    // Text is drawn in DejaVu Sans whatever the machine's default font is.
    void SetUp() override { juce::LookAndFeel::getDefaultLookAndFeel().setDefaultSansSerifTypefaceName("DejaVu Sans"); }
};
}  // namespace

TEST_F(ControlPictures, KnobsTurned)
{
    // Declared before the controls, so it is destroyed after them. addAndMakeVisible takes no
    // ownership of a stack object, and each control leaves its parent in its own destructor.
    Bench bench(150, 60);
    CKnob filmstrip;
    filmstrip.setFilmstrip(demoPicture("Knob.png"));
    filmstrip.setTopLeftPosition(6, 6);
    filmstrip.setValue(0.7, juce::dontSendNotification);
    CKnob placeholder;  // a knob whose picture is missing
    // Full bounds are needed here because setFilmstrip, which sizes a knob to its frame, is not
    // called on this one.
    placeholder.setBounds(104, 10, 40, 40);
    juce::Slider plain;
    // A stock slider given the knob settings has no filmstrip, so it is drawn by the look and feel
    // in the two colours set below.
    CKnob::applyKnobSettings(plain);
    plain.setBounds(58, 10, 40, 40);
    plain.setColour(juce::Slider::rotarySliderOutlineColourId, juce::Colour(0xff2b3a44));
    plain.setColour(juce::Slider::rotarySliderFillColourId, juce::Colour(0xff5cc8ff));
    plain.setValue(0.3, juce::dontSendNotification);
    for (auto* control : std::initializer_list<juce::Component*>{&filmstrip, &plain, &placeholder})
        bench.addAndMakeVisible(control);
    EXPECT_TRUE(picturecomparison::matchesReference(picturecomparison::snapshot(bench), "knobs-turned"));
}

TEST_F(ControlPictures, FadersMoved)
{
    Bench bench(120, 120);
    RFader up, down, disabled;
    juce::Component disabledParent;
    for (auto* fader : {&up, &down, &disabled})
        fader->setHandleImage(demoPicture("FaderHandle.png"));
    bench.addAndMakeVisible(up);
    bench.addAndMakeVisible(down);
    up.setBounds(4, 5, 30, 110);
    // Value 1 puts the handle at the top, so 0.8 leaves it a fifth of the way down its travel and
    // 0.25 three quarters down.
    up.setValue(0.8f, true, false);
    down.setBounds(44, 5, 30, 110);
    down.setValue(0.25f, true, false);
    // A fader disabled through its parent draws nothing.
    disabledParent.setBounds(84, 5, 30, 110);
    disabledParent.addAndMakeVisible(disabled);
    disabled.setBounds(0, 0, 30, 110);
    disabled.setValue(0.5f, true, false);
    // Only the parent's own flag changes. The child's isEnabled() turns false because JUCE also
    // asks the parents.
    disabledParent.setEnabled(false);
    bench.addAndMakeVisible(disabledParent);
    EXPECT_TRUE(picturecomparison::matchesReference(picturecomparison::snapshot(bench), "faders-moved"));
}

TEST_F(ControlPictures, MetersLitAndFalling)
{
    Bench bench(76, 70);
    RLevelMeter full(demoPicture("Meter.png"));
    RLevelMeter falling(demoPicture("Meter.png"));
    RLevelMeter faded(demoPicture("Meter.png"));
    RLevelMeter builtIn(BuiltInPictures::meter());
    RLevelMeter silent(demoPicture("Meter.png"));
    faded.setFadeMode(true);
    // Decay is stepped by hand, so how far each meter has fallen depends on these counts and not
    // on elapsed time. The meter named full gets no step and shows its starting state.
    for (int tick = 0; tick < 12; ++tick)
        falling.decayStep();
    for (int tick = 0; tick < 6; ++tick)
        faded.decayStep();
    for (int tick = 0; tick < 15; ++tick)
        builtIn.decayStep();
    for (int tick = 0; tick < 31; ++tick)
        silent.decayStep();
    int x = 5;
    for (auto* meter : {&full, &falling, &faded, &builtIn, &silent})
    {
        // Only the position is set, since a meter already has its size. The left edges fall at 5,
        // 19, 33, 47 and 61 in a bench 76 wide.
        meter->setTopLeftPosition(x, 5);
        bench.addAndMakeVisible(meter);
        x += 14;
    }
    EXPECT_TRUE(picturecomparison::matchesReference(picturecomparison::snapshot(bench), "meters-lit"));
}

TEST_F(ControlPictures, KeyboardWithKeysHeld)
{
    // The keyboard keeps a reference to this state and listens to it, so the state must be
    // declared first and outlive it.
    juce::MidiKeyboardState state;
    Bench bench(250, 70);
    CPlayerKeyboard keyboard(state);
    // Notes 48 to 72 hold 15 white keys, two octaves and the closing C, so a width of 240 allows
    // 16 pixels for each.
    keyboard.setAvailableRange(48, 72);
    keyboard.setBounds(5, 5, 240, 60);
    keyboard.setShowOctaveLabels(true);
    keyboard.setColour(juce::MidiKeyboardComponent::keyDownOverlayColourId, juce::Colour(0xcc5cc8ff));
    bench.addAndMakeVisible(keyboard);
    // 60, 64 and 67 are white keys and 70 is a black one, so the overlay is pictured on both
    // kinds.
    for (const int note : {60, 64, 67, 70})
        state.noteOn(1, note, 0.8f);
    EXPECT_TRUE(picturecomparison::matchesReference(picturecomparison::snapshot(bench), "keyboard-keys-held"));
}
