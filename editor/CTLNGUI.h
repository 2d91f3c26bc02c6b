#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include "CControlListeners.h"
#include "CTLNEditorLink.h"
#include "RFaderDelegate.h"

#include <functional>
#include <memory>

class CTLN;
class CPlayerGUI;
class CControlBinding;
class CLoadingComponent;
class CRepaintPump;

// The plug-in window of one processor instance. It holds the instrument's panel, the view shown
// when there are no instruments, and the overlay that covers everything while a load takes long.
// It listens to every control of the panel and routes what they do; it reflects the host's MIDI
// in the panel, refreshes the panel when the processor asks, and feeds the meters. Its size is
// 600 × 250 until the first instrument is shown, then the panel's; neither the host nor a corner
// resizer changes it. Everything here runs on the message thread.
class CTLNGUI : public juce::AudioProcessorEditor,
                public juce::MidiKeyboardState::Listener,
                public juce::Slider::Listener,
                public juce::Button::Listener,
                public juce::ComboBox::Listener,
                public juce::AsyncUpdater,
                public RFaderDelegate,
                public juce::MessageListener,
                public juce::MultiTimer,
                public juce::FileDragAndDropTarget,
                public CTLNEditorLink
{
public:
    static constexpr int initialWidth = 600;
    static constexpr int initialHeight = 250;
    static constexpr juce::uint32 backgroundColour = 0xFFD3D3D3;

    // The window's timers: the meter feed (started by the first instrument, never stopped), the
    // loading overlay's delay (one shot), and the look at what other threads left for the window.
    static constexpr int meterTimerId = 1;
    static constexpr int loadingTimerId = 2;
    static constexpr int feedTimerId = 3;
    static constexpr int meterPeriodMs = 50;
    // Host notes light their keys within a frame or two of a display.
    static constexpr int feedPeriodMs = 20;
    // The frame a hovering file shows.
    static constexpr int dropFrameThickness = 4;
    static constexpr juce::uint32 dropHighlightColour = 0xFF3875D7;

    explicit CTLNGUI(CTLN& owner);
    ~CTLNGUI() override;

    // juce::Component
    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDoubleClick(const juce::MouseEvent& event) override;
    void paint(juce::Graphics& g) override;
    void paintOverChildren(juce::Graphics& g) override;
    void visibilityChanged() override;
    void parentHierarchyChanged() override;

    // juce::MidiKeyboardState::Listener: notes played on the panel's keyboards go to the engine.
    // The host's notes, which the window itself replays into the keyboard state, do not (the
    // engine has them already), nor do calls from any thread but the message thread.
    void handleNoteOn(juce::MidiKeyboardState* state, int channel, int note, float velocity) override;
    void handleNoteOff(juce::MidiKeyboardState* state, int channel, int note, float velocity) override;

    // juce::Slider::Listener, juce::Button::Listener, juce::ComboBox::Listener, RFaderDelegate:
    // the panel's controls. Buttons with ids 1 to 8, and labels with ids 1 and 2, start the
    // window's own flows; everything else belongs to the control binding.
    void sliderValueChanged(juce::Slider* slider) override;
    void buttonClicked(juce::Button* button) override;
    void buttonStateChanged(juce::Button* button) override;
    void comboBoxChanged(juce::ComboBox* box) override;
    void faderValueChanged(RFader& fader, bool finished) override;

    // CTLNEditorLink
    void instrumentLoaded() override;
    void setLoadingColour(juce::Colour colour) override;
    void showLoading(int delayMilliseconds) override;
    void hideLoading() override;
    void setLoadingProgress(float fraction) override;

    // Posts a copy of the message, which comes back later, on the message thread, to the
    // reflection; a message still queued when the window closes is dropped.
    void postNoteMessage(const juce::MidiMessage& message);

    // Takes what other threads left for the window: the host's MIDI, replayed into the panel's
    // keyboard state and reflected in the order it arrived, then a refresh if one was asked for.
    // The feed timer calls it.
    void takeProcessorFeed();

    // The control binding's five refreshes of the panel from the engine, in order (knobs and
    // faders, combo boxes, buttons, instrument labels, group labels); none notifies a listener.
    virtual void refreshControls();

    // The notes the panel's keyboards show.
    juce::MidiKeyboardState& keyboardState();

    // Choosing what plays: the flows that buttons and labels start. Menus and choosers return at
    // once; the user's answer comes later, on the message thread, and leads to the processor's
    // load or to selectGroup. A dismissed menu or a cancelled chooser changes nothing. A menu goes
    // with its window; a file or folder chosen after the window has closed still counts.
    // The instrument menu: every instrument of the list (one submenu per folder when they lie in
    // several); the choice is loaded by its place in the list.
    void showInstrumentMenu();
    // The group menu: the groups of the instrument that plays; the choice is selected.
    void showGroupMenu();
    // Makes the group at the index the only active group and the current one; an index that
    // names no group does nothing.
    void selectGroup(int index);
    // "Load Instrument": a file chooser that starts in the module's folder; the file chosen is
    // loaded by path.
    void showLoadInstrumentChooser();
    // "Open Instrument": the same, but it starts in the folder it was last used in, which the
    // settings keep across windows and sessions.
    void showOpenInstrumentChooser();
    // The previous or next instrument of the list, and group of the instrument; there is no
    // wrapping around at either end. Without a current group, the next one is the first.
    void stepInstrument(int step);
    void stepGroup(int step);
    // "Locate instrument folder": the folder chosen is scanned for instruments, and the first one
    // found is loaded.
    void locateInstrumentFolder();

    // juce::FileDragAndDropTarget: a file dropped onto the window opens it (an instrument, an
    // SFZ file, a SoundFont bank's first preset); a folder may become the instrument folder,
    // after a question; anything else is refused with a note in the information view. While a
    // file hovers, the window shows a frame in its highlight colour.
    bool isInterestedInFileDrag(const juce::StringArray& files) override;
    void fileDragEnter(const juce::StringArray& files, int x, int y) override;
    void fileDragExit(const juce::StringArray& files) override;
    void filesDropped(const juce::StringArray& files, int x, int y) override;
    bool isShowingDropHighlight() const { return dropHovering; }

    // What the panel wires its controls to.
    CControlListeners controlListeners();

    CPlayerGUI* getPanel() const { return panel.get(); }
    CLoadingComponent& getLoadingOverlay() const { return *loadingOverlay; }
    juce::Component* getNoInstrumentsView() const { return noInstrumentsView.get(); }
    // The fraction the overlay's bar shows, -1 before any arrived.
    double loadingProgress() const;

protected:
    // One MIDI message of up to three bytes for the panel to mirror in its note buttons and
    // controller knobs: the host's (through the feed) and the note buttons' own (posted).
    virtual void reflectMidi(const juce::MidiMessage& message);

private:
    void handleAsyncUpdate() override;
    void handleMessage(const juce::Message& message) override;
    void timerCallback(int timerId) override;

    // Runs the binding's work on the engine's settings and groups only while nothing else uses
    // them: under the processor's callback lock (no block renders) and with no load holding the
    // engine; otherwise it is dropped.
    void withEngine(const std::function<void()>& work);

    void showOverlayIfStillLoading();
    void replayHostMidi(const juce::MidiMessage& message);
    void feedMeters();

    CTLN& audioProcessor;
    std::unique_ptr<CPlayerGUI> panel;
    std::unique_ptr<CControlBinding> binding;  // of the panel's controls to the engine
    std::unique_ptr<CLoadingComponent> loadingOverlay;
    std::unique_ptr<juce::Component> noInstrumentsView;
    // Keeps the module's windows painting where the display never reports a blank.
    std::unique_ptr<CRepaintPump> repaintPump;

    // Set while the host's notes are replayed into the keyboard state, whose listener is this.
    bool replayingHostMidi = false;
    // Whether the window has reached the desktop, where it counts among the module's windows.
    bool onDesktop = false;
    bool dropHovering = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CTLNGUI)
};
