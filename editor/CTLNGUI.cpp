#include "CTLNGUI.h"

#include "CTLN.h"

CTLNGUI::CTLNGUI (CTLN& processor)
    : juce::AudioProcessorEditor (processor), audioProcessor (processor)
{
    // Neither the host nor a corner resizer may change the window's size.
    setResizable (false, false);
    setSize (initialWidth, initialHeight);
}

CTLNGUI::~CTLNGUI() = default;

void CTLNGUI::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xFFD3D3D3));
}
