#include "ModuleWindows.h"

#include <cstdlib>

namespace ModuleWindows
{
namespace
{
juce::LookAndFeel* newest = nullptr;   // the look of the processor made last, while it lives
juce::LookAndFeel* inForce = nullptr;  // the look this module made the default, if any
int openWindows = 0;

void putNewestInForce()
{
    juce::LookAndFeel::setDefaultLookAndFeel(newest);
    inForce = newest;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = desktop.getComponent(i))
            window->sendLookAndFeelChange();
}
}  // namespace

void instanceMade(juce::LookAndFeel& look, bool windowComing)
{
    newest = &look;
    if (openWindows > 0 || windowComing)
        putNewestInForce();
}

void instanceGoing(juce::LookAndFeel& look)
{
    if (newest == &look)
        newest = nullptr;
    // Other windows fall back to the framework's look rather than to a dead object. The desktop
    // exists whenever a look of ours is in force.
    if (inForce == &look)
    {
        if (&juce::LookAndFeel::getDefaultLookAndFeel() == &look)
            juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
        inForce = nullptr;
    }
}

void windowOnDesktop()
{
    ++openWindows;
    if (newest != nullptr && newest != inForce)
        putNewestInForce();
}

void windowClosed()
{
    openWindows = std::max(0, openWindows - 1);
}

bool anyOpen()
{
    return openWindows > 0;
}

bool displayAvailable()
{
#if JUCE_LINUX || JUCE_BSD
    const char* display = std::getenv("DISPLAY");
    return display != nullptr && *display != '\0';
#else
    return true;
#endif
}
}  // namespace ModuleWindows
