#include "CPlayerGUI.h"

#include "instrument/QInstrument.h"

namespace
{
constexpr int defaultWidth = 600;
constexpr int defaultHeight = 250;
}  // namespace

CPlayerGUI::CPlayerGUI(QInstrument& engineToShow, const CControlListeners* listeners) : engine(engineToShow)
{
    if (listeners != nullptr)
        wiring = *listeners;
    if (wiring.keyboard != nullptr)
        keyboardState.addListener(wiring.keyboard);
}

CPlayerGUI::~CPlayerGUI()
{
    if (wiring.keyboard != nullptr)
        keyboardState.removeListener(wiring.keyboard);
}

void CPlayerGUI::loadLayout()
{
    colour = juce::Colour((juce::uint32)engine.settings().colour);
    repaint();
    const auto& text = engine.layout();
    const auto root = juce::parseXML(juce::String::fromUTF8(text.data(), (int)text.size()));
    if (root == nullptr || !root->hasTagName("Player"))
        return;
    setBounds(getX(), getY(), std::max(0, root->getIntAttribute("width", defaultWidth)),
              std::max(0, root->getIntAttribute("height", defaultHeight)));
}

void CPlayerGUI::paint(juce::Graphics& g)
{
    // The colour exactly as stored: a transparent one lets the window's grey show through.
    g.fillAll(colour);
}
