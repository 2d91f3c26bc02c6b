#pragma once

// The private X server's screen as a person at it would use it: what a window shows, read back
// from the server (the plug-in's own window inside the host's included), and the pointer moved
// and pressed through the XTEST extension. Linux only; no X11 type crosses this header, so it
// mixes with the framework's headers.

#include <juce_graphics/juce_graphics.h>

namespace x11screen
{
// The top-left corner of the window (a framework peer's native handle) on the screen.
juce::Point<int> screenPosition(void* window);

// What the server shows of the window in the area (window coordinates), child windows included.
// An invalid image when the server gives none.
juce::Image capture(void* window, juce::Rectangle<int> area);

// The pointer moved to a point of the screen, and the first button pressed or released there.
void movePointer(juce::Point<int> screenPoint);
void pressButton(bool down);
}  // namespace x11screen
