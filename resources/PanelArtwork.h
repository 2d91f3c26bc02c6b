#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <vector>

// The panel's own artwork, drawn in code: the three built-in pictures every instrument without
// pictures of its own falls back on, the demo instrument's panel pictures and the program's icon. DrawPictures
// writes them as the PNG files the build embeds and the demo uses; a test holds the committed
// files to what this code draws. Text is set in DejaVu Sans (Debian's fonts-dejavu-core).
namespace PanelArtwork
{
struct Picture
{
    const char* file;  // relative to resources/
    std::function<juce::Image()> draw;
};

// Every picture, built-in and demo, with the file it is kept in.
std::vector<Picture> allPictures(const juce::File& resources);

// Built in: the panel background (593 x 242) under the default layout, the two-state button
// (34 x 17) and the meter (2 x 14).
juce::Image builtInBackground();
juce::Image builtInButton();
juce::Image builtInMeter();

// The demo panel: its background, drawn to fit the controls of the demo layout (the XML file
// given), and the pictures the layout's store holds.
juce::Image demoBackground(const juce::File& demoLayout);
juce::Image demoKnobStrip();
juce::Image demoFaderHandle();
juce::Image demoToggle();
juce::Image demoNoteButton();
juce::Image demoMeter();

// The standalone program's icon (256 x 256), for the desktop's menus.
juce::Image programIcon();
}  // namespace PanelArtwork
