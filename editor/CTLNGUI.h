#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <atomic>

class CTLN;

// The plug-in window of one processor instance. Until an instrument's panel is shown it is a
// plain light grey window of fixed size.
class CTLNGUI : public juce::AudioProcessorEditor,
                public juce::AsyncUpdater,
                public juce::MessageListener,
                public juce::MultiTimer
{
public:
    static constexpr int initialWidth = 600;
    static constexpr int initialHeight = 250;
    static constexpr int loadingTimerId = 2;

    // message thread
    explicit CTLNGUI(CTLN& owner);
    ~CTLNGUI() override;

    void paint(juce::Graphics& g) override;
    void visibilityChanged() override;

    // Message thread: the processor finished loading an instrument.
    void instrumentLoaded();

    // Message thread: the loading overlay's colour, its countdown and its progress.
    void setLoadingColour(juce::Colour colour);
    void showLoading(int delayMilliseconds);
    void hideLoading();
    void setLoadingProgress(float fraction);

    // Any thread: hands a copy of the message to the message thread for the panel to reflect.
    void postNoteMessage(const juce::MidiMessage& message);

    // The keyboard state the processor feeds with host notes (audio thread, through the state's
    // own lock) and the panel's keyboards show.
    juce::MidiKeyboardState& keyboardState() { return panelKeyboardState; }

    // Any thread: whether host MIDI should be mirrored here. Only the audio thread reads it, while
    // holding the processor's callback lock, which the destructor takes before the window goes.
    bool isMirroringMidi() const { return showing.load(std::memory_order_relaxed); }

    // Message thread: the last progress fraction shown, -1 before any arrived.
    double loadingProgress() const { return progress; }

private:
    void handleAsyncUpdate() override;
    void handleMessage(const juce::Message& message) override;
    void timerCallback(int timerId) override;

    CTLN& audioProcessor;
    juce::MidiKeyboardState panelKeyboardState;
    juce::Colour loadingColour{0xFFD3D3D3};
    double progress = -1.0;
    std::atomic<bool> showing{false};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CTLNGUI)
};
