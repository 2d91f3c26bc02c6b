#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The module's windows as a whole: whether one is open, and the look they are all drawn in (that
// of the processor made last). The framework's desktop opens the X display on Linux the first
// time anything reaches it, and a processor that only plays (a headless host, an offline render)
// must not depend on a display: so nothing here reaches the desktop until a window of the module
// opens, and a process with no display to reach shows no dialog. Message thread only.
namespace ModuleWindows
{
// A processor is made with its look, or goes with it. A new look is put in force at once while
// a window is open, otherwise when the next one opens.
void instanceMade(juce::LookAndFeel& look);
void instanceGoing(juce::LookAndFeel& look);

// A window of the module opens (before its first child is made) or has closed.
void windowOpening();
void windowClosed();
bool anyOpen();

// Whether windows can be shown at all. On Linux that needs a display named in DISPLAY: without
// one the framework would try the display ":0", which belongs to whoever sits at the machine, if
// anybody.
bool displayAvailable();
}  // namespace ModuleWindows
