// GoogleTest entry point for tests that need JUCE's message manager: the test body runs on the
// message thread, as a host's message thread would run a plug-in's. A program built with
// TESSALINE_TESTS_NEED_DISPLAY first starts a private X server (Xvfb) for its windows.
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

#if defined(__linux__)
    // Settings and shared instruments live under the XDG folders, which default to the home
    // folder: the test's own HOME then keeps them away from the user's.
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("XDG_DATA_HOME");
    unsetenv("XDG_CACHE_HOME");
#endif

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
    // Without a display the framework falls back to ":0", which may be the private server of
    // another test program running beside this one, gone while this one still uses it. A display
    // that cannot exist keeps this program headless.
    setenv("DISPLAY", "unix:65535", 1);
#endif

    const juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
