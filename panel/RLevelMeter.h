#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A level meter drawn from a picture: in bar mode the part of the picture below a line that
// rises with the level, in fade mode the whole picture more or less opaque. The scale runs from
// 0 dB (all of the picture) down to the floor of -30 dB (none of it). New peaks raise the level
// at once; the process-wide driver lowers it by 1 dB every 50 ms. Message thread only.
class RLevelMeter : public juce::Component
{
public:
    // Starts full, at 0 dB, one picture large at its current position, and joins the driver.
    explicit RLevelMeter(const juce::Image& picture);
    ~RLevelMeter() override;

    void paint(juce::Graphics& g) override;

    // Raises the level to dB when that is above it; otherwise nothing.
    void pushLevel(float dB);

    // One driver tick: 1 dB down while the level is at or above the floor.
    void decayStep();

    void setFadeMode(bool shouldFade);
    bool isFadeMode() const { return fadeMode; }
    float getLevel() const { return level; }
    float getFloorLevel() const { return floorLevel; }

    // How much of the scale the level lies below 0 dB, from 0 (at 0 dB) to 1 (at the floor and
    // below). Levels above 0 dB fold back: +3 dB shows as -3 dB does.
    float depthBelowTop() const;

private:
    juce::Image image;
    bool fadeMode = false;
    float floorLevel = -30.0f;
    float level = -30.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(RLevelMeter)
};
