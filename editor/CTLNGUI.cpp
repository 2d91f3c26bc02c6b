#include "CTLNGUI.h"

#include "CNoteButtonMessage.h"
#include "CTLN.h"

CTLNGUI::CTLNGUI(CTLN& owner) : juce::AudioProcessorEditor(owner), audioProcessor(owner)
{
    // Neither the host nor a corner resizer may change the window's size.
    setResizable(false, false);
    setSize(initialWidth, initialHeight);
    audioProcessor.editorOpened(*this);
}

CTLNGUI::~CTLNGUI()
{
    // After this returns no block is using the window any more, and none will start to.
    audioProcessor.editorClosing(*this);
}

void CTLNGUI::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(0xFFD3D3D3));
}

void CTLNGUI::visibilityChanged()
{
    showing.store(isVisible(), std::memory_order_relaxed);
}

void CTLNGUI::instrumentLoaded()
{
}

void CTLNGUI::setLoadingColour(juce::Colour colour)
{
    loadingColour = colour;
}

void CTLNGUI::showLoading(int delayMilliseconds)
{
    stopTimer(loadingTimerId);
    startTimer(loadingTimerId, delayMilliseconds);
}

void CTLNGUI::hideLoading()
{
    stopTimer(loadingTimerId);
}

void CTLNGUI::setLoadingProgress(float fraction)
{
    progress = fraction;
}

void CTLNGUI::postNoteMessage(const juce::MidiMessage& message)
{
    postMessage(new CNoteButtonMessage(message));
}

void CTLNGUI::handleAsyncUpdate()
{
}

void CTLNGUI::handleMessage(const juce::Message&)
{
}

void CTLNGUI::timerCallback(int timerId)
{
    if (timerId == loadingTimerId)
        stopTimer(loadingTimerId);
}
