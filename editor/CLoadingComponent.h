#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "CSpinner.h"

#include <memory>

// The overlay that covers the window while an instrument takes long to load: the wheel, the text
// "Please wait..." and a bar with the fraction read so far, in the colours of the instrument
// being loaded.
class CLoadingComponent : public juce::Component
{
public:
    static constexpr juce::uint32 defaultBackground = 0xFFD3D3D3;

    CLoadingComponent();
    ~CLoadingComponent() override;

    // The instrument's colour: the background, the text pulled 70 % and the bar 50 % toward
    // black (light colours) or white (dark ones). A transparent colour makes a transparent
    // overlay over which text and bar still show.
    void setColour(juce::Colour instrumentColour);

    // The fraction the bar shows; -1 (the start) shows the bar's waiting animation. It stays
    // from one load to the next.
    void setProgress(double fraction) { progress = fraction; }
    double getProgress() const { return progress; }

    juce::Colour getBackgroundColour() const { return backgroundColour; }
    juce::ProgressBar& getProgressBar() { return *progressBar; }
    juce::Label& getHintLabel() { return *hintLabel; }
    CSpinner& getSpinner() { return *spinner; }

    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    double progress = -1.0;
    std::unique_ptr<juce::ProgressBar> progressBar;
    std::unique_ptr<juce::Label> hintLabel;
    std::unique_ptr<CSpinner> spinner;
    juce::Colour backgroundColour;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CLoadingComponent)
};
