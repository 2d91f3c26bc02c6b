#pragma once

// What the window's tests share: the processor fixtures of the processor tests, the font the
// pictures are drawn with, and a window that records what it refreshes and reflects.

#include "CLoadingComponent.h"
#include "CPlayerGUI.h"
#include "CTLNGUI.h"
#include "PluginTestSupport.h"

#include <vector>

namespace editortest
{
using namespace plugintest;

// Pictures are drawn with this font (scripts/setup.sh installs it), whatever else the machine has.
inline const char* const testFont = "DejaVu Sans";

inline void useTestFont(CTLN& processor)
{
    processor.lookAndFeel->setDefaultSansSerifTypefaceName(testFont);
}

// A window that records the refreshes it runs and the MIDI it reflects.
class RecordingEditor : public CTLNGUI
{
public:
    using CTLNGUI::CTLNGUI;

    int refreshes = 0;
    std::vector<juce::MidiMessage> reflected;

    void refreshControls() override
    {
        ++refreshes;
        CTLNGUI::refreshControls();
    }

protected:
    void reflectMidi(const juce::MidiMessage& message) override { reflected.push_back(message); }
};

// Turns the message loop for a while: for the framework's own animations to settle, never to
// wait for a result.
inline void pumpFor(int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)milliseconds;
    while (juce::Time::getMillisecondCounter() < end)
        if (!juce::dispatchNextMessageOnSystemQueue(true))
            juce::Thread::sleep(1);
}

// A layout that gives the panel its size.
inline std::string playerLayout(int width, int height)
{
    return "<Player width=\"" + std::to_string(width) + "\" height=\"" + std::to_string(height) + "\"/>";
}

// The demo instrument's colour, a dark blue.
constexpr int32_t demoColour = (int32_t)0xFF2A6F97;
}  // namespace editortest
