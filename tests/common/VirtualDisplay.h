#pragma once

#include <string>

// A private X server for one test process: tests that open real windows (an alert window, a
// plug-in's editor through a host) run against it, on a machine with no display at all, and never
// against the desktop of whoever runs them. Linux only.
namespace virtualdisplay
{
// Starts Xvfb on a free display number of the tests' own range (7000 to 7999), points DISPLAY
// at it and stops it when the process ends. False, with the reason, when no server could be
// started. Call before the framework connects to a display.
bool start(std::string& error);
}  // namespace virtualdisplay
