#include "CLoadingComponent.h"

namespace
{
constexpr int spinnerSize = 50;
constexpr int gap = 10;
constexpr int labelHeight = 50;
constexpr int barHeight = 25;
constexpr int barMargin = 50;
// The spinner's top is placed as if the block of spinner, text and bar were 125 pixels high; it
// is 145, so the block sits slightly above the centre.
constexpr int blockHeightForCentring = 125;
}  // namespace

CLoadingComponent::CLoadingComponent()
{
    progressBar = std::make_unique<juce::ProgressBar>(progress);
    addAndMakeVisible(*progressBar);

    hintLabel = std::make_unique<juce::Label>("Hint", "Please wait...");
    hintLabel->setJustificationType(juce::Justification::centred);
    addAndMakeVisible(*hintLabel);

    spinner = std::make_unique<CSpinner>();
    addAndMakeVisible(*spinner);

    backgroundColour = juce::Colour(defaultBackground);
}

// The children go in reverse order of declaration, before the progress that the bar reads.
CLoadingComponent::~CLoadingComponent() = default;

void CLoadingComponent::setColour(juce::Colour instrumentColour)
{
    backgroundColour = instrumentColour;
    hintLabel->setColour(juce::Label::textColourId, instrumentColour.contrasting(0.7f));
    progressBar->setColour(juce::ProgressBar::foregroundColourId, instrumentColour.contrasting(0.5f));
    progressBar->setColour(juce::ProgressBar::backgroundColourId, instrumentColour);
    repaint();
}

void CLoadingComponent::paint(juce::Graphics& g)
{
    g.fillAll(backgroundColour);
}

void CLoadingComponent::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    spinner->setBounds((w - spinnerSize) / 2, (h - blockHeightForCentring) / 2, spinnerSize, spinnerSize);
    hintLabel->setBounds(0, spinner->getBottom() + gap, w, labelHeight);
    progressBar->setBounds(barMargin, hintLabel->getBottom() + gap, w - 2 * barMargin, barHeight);
}
