// GoogleTest entry point for tests that need JUCE's message manager: the test body runs on the
// message thread, as a host's message thread would run a plug-in's.
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    const juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
