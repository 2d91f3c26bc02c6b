#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The module's windows as a whole: whether one is open, and the look they are all drawn in (that
// of the processor made last). The framework's desktop opens the X display on Linux the first
// time anything reaches it, and a processor that only plays (a headless host, an offline render)
// must not depend on a display: so nothing here reaches the desktop until a window of the module
// is on it, and a process with no display to reach shows no dialog. Message thread only.
namespace ModuleWindows
{
// A processor is made with its look, or goes with it. A new look is put in force at once while
// a window is on the desktop or when one is certain to come (the standalone program's), otherwise
// when the next one gets there.
void instanceMade(juce::LookAndFeel& look, bool windowComing);
void instanceGoing(juce::LookAndFeel& look);

// A window of the module has reached the desktop (it has its peer), or has closed. A host
// creates a plug-in's window in steps of its own; reaching the desktop in the middle of them
// (while the window is being made) upsets the X embedding of some hosts, so the desktop is first
// reached here, after the window's own peer made it.
void windowOnDesktop();
void windowClosed();
bool anyOpen();

// Whether windows can be shown at all. On Linux that needs a display named in DISPLAY: without
// one the framework would try the display ":0", which belongs to whoever sits at the machine, if
// anybody.
bool displayAvailable();
}  // namespace ModuleWindows
