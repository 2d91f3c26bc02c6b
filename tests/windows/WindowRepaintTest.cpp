// Windows on the desktop, built as the plug-in is built: whether the framework's own repaints
// reach the screen, and that the module's repaint pump gets them there whether or not the display
// reports its vertical blanks. The framework holds each repaint back until the next blank, which
// it waits for through DXGI; under wine DXGI cannot wait for one (IDXGIOutput::WaitForVBlank
// answers E_NOTIMPL), so there a plain window paints once and never again. Needs a display
// (scripts/test-windows.sh runs this under a virtual X server).
#include "CRepaintPump.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace juce
{
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
}  // namespace juce

namespace
{
// A window that asks for a repaint every 20 ms and counts what reaches it: paints, and the
// display's blanks.
struct BusyWindow : juce::Component, juce::Timer
{
    BusyWindow()
    {
        setSize(200, 100);
        addToDesktop(juce::ComponentPeer::windowHasTitleBar);
        setVisible(true);
        startTimer(20);
    }
    ~BusyWindow() override { stopTimer(); }
    void paint(juce::Graphics& g) override
    {
        ++paints;
        g.fillAll(juce::Colour(0xFF000000u + static_cast<juce::uint32>(paints)));
    }
    void timerCallback() override
    {
        ++requests;
        repaint();
    }

    int paints = 0;
    int requests = 0;
    int blanks = 0;
    juce::VBlankAttachment blankCounter{this, [this] { ++blanks; }};
};

// Turns the message loop for the time given.
void runLoopFor(int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(milliseconds);
    while (juce::Time::getMillisecondCounter() < end)
        if (!juce::dispatchNextMessageOnSystemQueue(true))
            juce::Thread::sleep(1);
}

TEST(WindowRepaint, TheFrameworkPaintsAWindowOnlyOnTheDisplaysBlanks)
{
    BusyWindow window;
    runLoopFor(2000);
    std::cout << "plain window: " << window.requests << " repaints asked, " << window.blanks << " blanks, "
              << window.paints << " paints\n";
    ASSERT_GE(window.requests, 50) << "the window's timer did not run";
    // Beyond the first paints when the window shows, a paint needs a blank to follow.
    EXPECT_LE(window.paints, window.blanks + 3);
}

TEST(WindowRepaint, ThePumpPaintsWhetherOrNotBlanksCome)
{
    BusyWindow window;
    const CRepaintPump pump(window);
    runLoopFor(2000);
    std::cout << "window with the pump: " << window.requests << " repaints asked, " << window.blanks << " blanks, "
              << window.paints << " paints; the pump " << (pump.isStandingIn() ? "stands in" : "is idle") << "\n";
    ASSERT_GE(window.requests, 50) << "the window's timer did not run";
    // Two seconds of repaints every 20 ms, less the time the pump waits before it stands in.
    EXPECT_GE(window.paints, 40);
    EXPECT_EQ(pump.isStandingIn(), window.blanks == 0);
}
}  // namespace
