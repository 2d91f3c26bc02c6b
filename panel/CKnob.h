#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A rotary knob drawn from a filmstrip: one picture holding square frames side by side or stacked,
// of which the knob shows the one for its position. Its value runs from 0 to 1; what the value
// means is the panel binding's business. Message thread only.
class CKnob : public juce::Slider
{
public:
    CKnob();
    ~CKnob() override;

    void paint(juce::Graphics& g) override;

    // Takes the frames from the picture: a picture wider than tall holds them side by side,
    // any other stacked; the frame size is the shorter side. The knob becomes one frame large
    // at its current position. An invalid picture leaves no frames: the knob then paints a
    // light grey placeholder and still works as a slider.
    void setFilmstrip(const juce::Image& picture);

    int getFrameCount() const { return frameCount; }
    int getFrameSize() const { return frameSize; }
    bool isVerticalStrip() const { return verticalStrip; }

    // The frame shown for the current position: the first until two frames' worth of travel,
    // then one frame behind the position, the last only at the very end.
    int getFrameIndex();

    // The settings every panel knob has, with or without a filmstrip: vertical drag, range 0 to
    // 1 without steps, no text box.
    static void applyKnobSettings(juce::Slider& slider);

private:
    juce::Image filmstrip;
    int frameCount = 0;
    int frameSize = 0;
    bool verticalStrip = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CKnob)
};
