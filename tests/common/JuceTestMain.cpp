// GoogleTest entry point for tests that need JUCE's message manager: the test body runs on the
// message thread, as a host's message thread would run a plug-in's. A program built with
// TESSALINE_TESTS_NEED_DISPLAY first starts a private X server (Xvfb) for its windows; any other
// program uses no display at all.
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <cstring>
#include <iostream>

#if TESSALINE_TESTS_NEED_DISPLAY
#include "VirtualDisplay.h"
#endif

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);

#if TESSALINE_TESTS_NEED_DISPLAY
    // Listing the tests (as CTest does to discover them) opens no window.
    if (!::testing::GTEST_FLAG(list_tests))
    {
        std::string error;
        if (!virtualdisplay::start(error))
        {
            std::cerr << "no display for the tests: " << error << "\n";
            return 1;
        }
    }
#elif defined(__linux__)
    // A program that opens no real window keeps off every display. With DISPLAY unset the
    // framework connects to ":0", which may be another test program's private server, and this
    // program would end with it when that server goes away. A display name that cannot be
    // opened leaves the framework without a display at once, as on a machine with none.
    setenv("DISPLAY", ":none", 1);
#endif

    const juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
