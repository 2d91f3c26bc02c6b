#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The wheel of the loading overlay: twelve faint petals around a centre, and every 75 ms a bright
// petal at the next place that fades out over half a second, so a tail of fading petals turns
// once every 900 ms.
class CSpinner : public juce::Component, private juce::Timer
{
public:
    static constexpr int tickMilliseconds = 75;
    static constexpr int fadeMilliseconds = 500;

    // One bright petal. It is shown for an instant and deleted; on the way out it leaves a
    // snapshot of itself that the desktop's animator fades.
    class ProgressPetal : public juce::Component
    {
    public:
        ProgressPetal(juce::AffineTransform placement, const juce::Path& outline);
        ~ProgressPetal() override;

        void paint(juce::Graphics& g) override;

    private:
        juce::AffineTransform transform;
        juce::Path petalPath;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ProgressPetal)
    };

    // The faint petals and the bright one: the same grey, more or less opaque.
    static juce::Colour faintPetalColour() { return juce::Colour(0xFF555555).withAlpha((juce::uint8)0x4C); }
    static juce::Colour brightPetalColour() { return juce::Colour(0xFF555555).withAlpha((juce::uint8)0xCC); }

    CSpinner();
    ~CSpinner() override;

    void visibilityChanged() override;
    void paint(juce::Graphics& g) override;

    // The place of the petal last made bright: 1 to 12, 0 before the first tick.
    int getCurrentPetal() const { return currentPetal; }
    // The petal angles as fractions of a turn: 13 places, the last on top of the first.
    const juce::Array<float>& getPetalPositions() const { return petalPositions; }
    // The upright petal's outline and the centre it turns about, as the last paint drew them.
    const juce::Path& getPetalPath() const { return petalPath; }
    juce::Point<float> getPivot() const;

private:
    void timerCallback() override;
    juce::AffineTransform rotationAt(int position) const;

    float petalWidth = 0.0f;
    float petalHeight = 0.0f;
    float petalX = 0.0f;
    float petalY = 0.0f;
    juce::Path petalPath;
    int currentPetal = 0;
    juce::Array<float> petalPositions;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CSpinner)
};
