#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "CControlListeners.h"

class QInstrument;

// The instrument's front panel, which the editor places at its top-left corner and takes its size
// from. It has no size until its first layout; it is drawn in the instrument's colour. Its
// controls call the listeners it was given (none: a panel that nothing listens to).
class CPlayerGUI : public juce::Component
{
public:
    // Message thread. The listeners, when given, must outlive the panel.
    CPlayerGUI(QInstrument& engine, const CControlListeners* listeners);
    ~CPlayerGUI() override;

    // Message thread: rebuilds the panel for the instrument the engine holds now and takes the
    // size its layout gives. A layout that cannot be read leaves the size as it was.
    void loadLayout();

    void paint(juce::Graphics& g) override;

    // The notes the panel's keyboards show. The editor feeds it the host's notes and listens to
    // it; the keyboards and note buttons play into it.
    juce::MidiKeyboardState keyboardState;

private:
    QInstrument& engine;
    CControlListeners wiring;  // empty when the panel has no editor
    // The instrument's colour, taken with the layout: a load running while the panel paints may
    // be rewriting the engine's settings.
    juce::Colour colour{0xFFD3D3D3};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CPlayerGUI)
};
