#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class CTLN;

// The plug-in window of one processor instance. Until an instrument's panel is shown it is a
// plain light grey window of fixed size.
class CTLNGUI : public juce::AudioProcessorEditor
{
public:
    static constexpr int initialWidth = 600;
    static constexpr int initialHeight = 250;

    // message thread
    explicit CTLNGUI (CTLN& processor);
    ~CTLNGUI() override;

    void paint (juce::Graphics& g) override;

private:
    CTLN& audioProcessor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CTLNGUI)
};
