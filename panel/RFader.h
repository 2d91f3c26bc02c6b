#pragma once

#include "RFaderDelegate.h"

#include <juce_gui_basics/juce_gui_basics.h>

// A vertical fader: a handle picture that slides over the panel's background (the track is part
// of the background). Its value runs from 0 at the bottom to 1 at the top. Dragging the handle
// moves it with the mouse; a click beside it makes it jump there on release; a double-click
// returns it to the default value; the mouse wheel nudges it. Message thread only.
class RFader : public juce::Component, public juce::SettableTooltipClient
{
public:
    RFader();
    ~RFader() override;

    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;
    void mouseDoubleClick(const juce::MouseEvent& event) override;
    void mouseWheelMove(const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel) override;
    void paint(juce::Graphics& g) override;

    void setHandleImage(const juce::Image& picture);

    // When v differs from the value: the value becomes v limited to 0..1, the fader repaints, and
    // with notify the delegate hears of it.
    void setValue(float v, bool finished, bool notify);
    float getValue() const { return value; }
    void setDelegate(RFaderDelegate* newDelegate) { delegate = newDelegate; }

    // Geometry: the handle's height h (0 without a picture), the travel (the fader's height less
    // h) and the handle's top for the current value.
    int handleHeight() const;
    int travel() const;
    int handleTop() const;

private:
    juce::Image handleImage;
    float value = 1.0f;
    int dragStartTop = 0;
    bool dragging = false;
    float defaultValue = 1.0f;
    RFaderDelegate* delegate = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(RFader)
};
