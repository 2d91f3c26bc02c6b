#include "CNoInstrumentsView.h"

namespace
{
constexpr int buttonWidth = 150;
constexpr int buttonHeight = 30;
// The text stands in the window less a strip at the bottom, so it sits above the button.
constexpr int textClearance = 60;
}  // namespace

CNoInstrumentsView::CNoInstrumentsView(int width, int height, std::function<void()> chooseFolder)
{
    setBounds(0, 0, width, height);

    message.setJustificationType(juce::Justification::centred);
    message.setBounds(0, 0, width, height - textClearance);
    addAndMakeVisible(message);

    chooseButton.onClick = std::move(chooseFolder);
    chooseButton.setBounds((width - buttonWidth) / 2, (height - buttonHeight) / 2, buttonWidth, buttonHeight);
    addAndMakeVisible(chooseButton);
}
