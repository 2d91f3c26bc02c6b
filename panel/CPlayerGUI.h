#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "CControlListeners.h"
#include "CPlayerKeyboard.h"
#include "RFader.h"
#include "RLevelMeter.h"

class QInstrument;
struct LayoutControl;

// The instrument's front panel, which the editor places at its top-left corner and takes its size
// from. Each loadLayout throws every control away and builds the panel again from the layout the
// instrument carries: its size, its pictures, and its labels, knobs, faders, meters, buttons,
// combo boxes and keyboards, each wired to the listeners the panel was given. It paints the
// instrument's colour under the instrument's background picture, stretched over the whole panel.
// Message thread, except the keyboard state (see there).
class CPlayerGUI : public juce::Component
{
public:
    // The size of a panel whose layout does not give one.
    static constexpr int defaultWidth = 600;
    static constexpr int defaultHeight = 250;

    // Message thread. The listeners, when given, must outlive the panel; without them the
    // controls call nobody (a panel drawn for a picture).
    CPlayerGUI(QInstrument& engine, const CControlListeners* listeners);
    ~CPlayerGUI() override;

    // Message thread, with the engine not being loaded: rebuilds the panel for the instrument
    // the engine holds now and takes the size its layout gives. A layout that cannot be read is
    // reported to the layout-error listener and leaves the panel without controls at its
    // previous size, still painted with the instrument's colour and background.
    void loadLayout();

    void paint(juce::Graphics& g) override;

    // The first picture of the layout's store with the number; an invalid image when none has it.
    juce::Image findPicture(int number) const;

    // The notes the panel's keyboards show. The editor feeds it the host's notes and listens to
    // it; the keyboards and note buttons play into it. Its lock makes it safe from any thread.
    juce::MidiKeyboardState keyboardState;

    // Lights (or darkens) the key of a note on every keyboard without the keyboard state's
    // listener hearing it: for notes that have reached the engine by another way already.
    void showOnKeyboards(const juce::MidiMessage& message);

    // The controls of the current layout, by kind, each in creation order; the binding walks
    // them. knobs holds plain rotary sliders and picture knobs (CKnob), buttons text buttons and
    // picture buttons.
    const juce::OwnedArray<juce::Label>& getLabels() const { return labels; }
    const juce::OwnedArray<CPlayerKeyboard>& getKeyboards() const { return keyboards; }
    const juce::OwnedArray<juce::Slider>& getKnobs() const { return knobs; }
    const juce::OwnedArray<juce::ComboBox>& getCombos() const { return combos; }
    const juce::OwnedArray<juce::Button>& getButtons() const { return buttons; }
    const juce::OwnedArray<RFader>& getFaders() const { return faders; }
    const juce::OwnedArray<RLevelMeter>& getMeters() const { return meters; }
    // Every control, in creation order (the last lies on top).
    const juce::Array<juce::Component*>& getControls() const { return controls; }
    // The store's pictures that some control uses, in load order.
    const juce::Array<juce::Image>& getPictures() const { return pictures; }
    const juce::Image& getBackgroundImage() const { return backgroundImage; }
    // The layout's web address, which a button bound to it opens.
    const juce::String& getWebsite() const { return website; }
    // Why the last layout could not be read ("Title: message"); empty when it could.
    const juce::String& getLayoutError() const { return layoutError; }

private:
    void removeControls();
    juce::Component* createControl(const LayoutControl& element);
    juce::Component* createKnob(const LayoutControl& element);
    juce::Component* createButton(const LayoutControl& element);
    void applyAttributes(juce::Component& control, const LayoutControl& element);
    void applyPanelColour();
    void dropUnusedPictures();

    QInstrument& engine;
    CControlListeners wiring;  // empty when the panel has no editor

    juce::OwnedArray<CPlayerKeyboard> keyboards;
    juce::OwnedArray<juce::Label> labels;
    juce::OwnedArray<juce::Slider> knobs;
    juce::OwnedArray<juce::ComboBox> combos;
    juce::OwnedArray<juce::Button> buttons;
    juce::OwnedArray<RFader> faders;
    juce::OwnedArray<RLevelMeter> meters;
    juce::Array<juce::Image> pictures;
    juce::Array<juce::Component*> controls;
    juce::Image backgroundImage;
    juce::String website;
    juce::String layoutError;

    // The instrument's colour, taken with the layout: a load running while the panel paints may
    // be rewriting the engine's settings.
    juce::Colour colour{0xFFD3D3D3};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CPlayerGUI)
};
