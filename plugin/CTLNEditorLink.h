#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class CTLN;

// What the processor asks of its open window. The window's own code implements it; the processor
// never sees the window's class, only this. Every call comes on the message thread: the processor
// hands whatever starts elsewhere (a load requested from another thread, the loader's progress)
// to the message thread first.
class CTLNEditorLink
{
public:
    virtual ~CTLNEditorLink() = default;

    // A load succeeded: rebuild the window around the instrument the engine holds now.
    virtual void instrumentLoaded() = 0;

    // The start of a load: the overlay takes the colour of the instrument being loaded, and
    // covers the window once the load has taken longer than the delay.
    virtual void setLoadingColour(juce::Colour colour) = 0;
    virtual void showLoading(int delayMilliseconds) = 0;

    // The end of a load: the overlay goes (or never comes).
    virtual void hideLoading() = 0;

    // The fraction of the instrument read so far.
    virtual void setLoadingProgress(float fraction) = 0;

    // Made by the window's code: the processor's window, and the look of every window of the
    // module (the processor makes it the default).
    static juce::AudioProcessorEditor* createEditor(CTLN& processor);
    static std::unique_ptr<juce::LookAndFeel> createLookAndFeel();
};
