#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <optional>
#include <vector>

// The kinds of control a layout can ask for, by element name (matched without regard to case).
enum class LayoutControlKind
{
    label,     // "Label"
    keyboard,  // "keyboard"
    knob,      // "knob"
    combo,     // "Combo"
    button,    // "Button"
    fader,     // "fader"
    meter      // "meter"
};

// One control element of a layout as read, before anything is built from it. Each field is the
// attribute of the same key with the type and default the layout format gives it; the panel
// builder applies them to the component in its own order.
struct LayoutControl
{
    // A colour attribute: its key is the JUCE colour id plus 100.
    struct Colour
    {
        int colourId = 0;
        juce::Colour colour;
    };

    // The colour ids a layout may set, in the order the builder applies them.
    static constexpr std::array<int, 15> colourIds{
        0x1001312,  // Slider::rotarySliderOutlineColourId
        0x1001311,  // Slider::rotarySliderFillColourId
        0x1000100,  // TextButton::buttonColourId
        0x1000101,  // TextButton::buttonOnColourId
        0x1000281,  // Label::textColourId
        0x1005000,  // MidiKeyboardComponent::whiteNoteColourId
        0x1005001,  // MidiKeyboardComponent::blackNoteColourId
        0x1005003,  // MidiKeyboardComponent::mouseOverKeyOverlayColourId
        0x1005004,  // MidiKeyboardComponent::keyDownOverlayColourId
        0x1005002,  // MidiKeyboardComponent::keySeparatorLineColourId
        0x1000a00,  // ComboBox::textColourId
        0x1000c00,  // ComboBox::outlineColourId
        0x1000d00,  // ComboBox::buttonColourId
        0x1000e00,  // ComboBox::arrowColourId
        0x1000b00,  // ComboBox::backgroundColourId
    };

    struct KeyRange
    {
        int low = 0;
        int high = 0;
    };

    LayoutControlKind kind = LayoutControlKind::label;

    // "x", "y", "width", "height"; a negative size counts as 0 (as Component::setBounds takes it).
    juce::Rectangle<int> bounds{0, 0, 50, 50};

    // "1": the picture number, -1 for none.
    int pictureNumber = -1;

    // For knobs, buttons, faders and meters with a picture number: the first picture of that
    // number among those the layout loaded before this element; invalid when there is none.
    // The fallbacks to built-in pictures are the builder's.
    juce::Image picture;

    // "2": absent (void), an int of 0 or more, or the text of a negative number.
    juce::var binding;

    // "3": toggles on click (Button), shows note names (keyboard), fade mode (meter).
    bool flag = false;

    // "4": the keyboard's key range, each end 0 to 127.
    std::optional<KeyRange> keyRange;

    // "5", "6", "7": the label text's JUCE Justification flags, typeface name and height.
    int justification = 0;
    juce::String fontName{"<Sans-Serif>"};
    double fontHeight = 12.0;

    // "8": label or button text.
    juce::String text;

    // "9": group mask, a decimal number of any size; absent when not given or "-1".
    std::optional<juce::String> groupMask;

    // "10": the note a note button plays; 60 for 0 or text without digits.
    std::optional<int> noteNumber;

    // The colour attributes given, in the order of colourIds.
    std::vector<Colour> colours;

    // A keyboard's MIDI channel: an int binding limited to 1 to 16; none otherwise.
    std::optional<int> midiChannel() const;
};
