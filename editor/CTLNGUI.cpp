#include "CTLNGUI.h"

#include "CControlBinding.h"
#include "CLoadingComponent.h"
#include "CNoInstrumentsView.h"
#include "CNoteButtonMessage.h"
#include "CPlayerGUI.h"
#include "CRepaintPump.h"
#include "CTLN.h"
#include "ModuleWindows.h"

#include <optional>

namespace
{
// A control's role: the integer in its property "2". A text binding, or none, gives nothing.
std::optional<int> integerBindingId(const juce::Component* component)
{
    if (component == nullptr)
        return std::nullopt;
    const auto& id = component->getProperties()["2"];
    if (id.isInt() || id.isInt64())
        return static_cast<int>(id);
    return std::nullopt;
}

// Button ids that start the window's own flows instead of the control binding.
enum ButtonFlow
{
    instrumentMenu = 1,
    groupMenu = 2,
    loadInstrumentChooser = 3,
    previousInstrument = 4,
    nextInstrument = 5,
    previousGroup = 6,
    nextGroup = 7,
    information = 8
};
}  // namespace

juce::AudioProcessorEditor* CTLNEditorLink::createEditor(CTLN& owner)
{
    return new CTLNGUI(owner);
}

CTLNGUI::CTLNGUI(CTLN& owner) : juce::AudioProcessorEditor(owner), audioProcessor(owner)
{
    // From here on the processor's calls reach this window; they all come on the message thread,
    // so none arrives before the constructor is done, except those it makes itself (step 7).
    audioProcessor.editorOpened(*this);
    // The window draws in its processor's look from its first paint; the look becomes the
    // default of the module's other windows (menus, dialogs) once this one is on the desktop.
    setLookAndFeel(audioProcessor.lookAndFeel.get());

    setOpaque(true);
    setResizable(false, false);
    setSize(initialWidth, initialHeight);

    // The panel sits at the top-left corner and has no size until its first layout.
    const auto listeners = controlListeners();
    panel = std::make_unique<CPlayerGUI>(audioProcessor.engine, &listeners);
    addAndMakeVisible(*panel);
    binding = std::make_unique<CControlBinding>(audioProcessor.engine, *panel, listeners.postNoteMessage);

    if (audioProcessor.instrumentFiles.isEmpty())
    {
        noInstrumentsView =
            std::make_unique<CNoInstrumentsView>(getWidth(), getHeight(), [this] { locateInstrumentFolder(); });
        addAndMakeVisible(*noInstrumentsView);
        panel->setVisible(false);
    }

    // The overlay is a child only once it is shown; a window opened during a load shows it at
    // once, in its default colours (the instrument's colour went to no window).
    loadingOverlay = std::make_unique<CLoadingComponent>();
    const bool loading = audioProcessor.loadInProgress.load();
    if (loading)
    {
        addAndMakeVisible(*loadingOverlay);
        loadingOverlay->setBounds(getLocalBounds());
    }

    const auto current = audioProcessor.currentInstrument();
    if (!loading && current.path.isNotEmpty())
        instrumentLoaded();

    // The last load failed: try the current instrument again (the processor decides whether
    // that starts a load).
    if (!audioProcessor.loadSucceeded.load())
        audioProcessor.loadInstrument(-1, current.path, {}, false);

    repaintPump = std::make_unique<CRepaintPump>(*this);
    startTimer(feedTimerId, feedPeriodMs);
}

CTLNGUI::~CTLNGUI()
{
    audioProcessor.editorClosing(*this);

    if (onDesktop)
        ModuleWindows::windowClosed();

    // The overlay first, whether or not it was ever shown, then the other children, the one
    // added last first. The timers, the queued messages and a pending update go with the bases.
    repaintPump.reset();
    loadingOverlay.reset();
    noInstrumentsView.reset();
    binding.reset();
    panel.reset();
}

void CTLNGUI::mouseDown(const juce::MouseEvent& event)
{
    // The window hears presses on the panel's labels; a press on anything without an id, the
    // window's own background included, does nothing.
    const auto id = integerBindingId(event.eventComponent);
    if (id == instrumentMenu)
        showInstrumentMenu();
    else if (id == groupMenu)
        showGroupMenu();
}

void CTLNGUI::mouseDoubleClick(const juce::MouseEvent& event)
{
    if (integerBindingId(event.eventComponent) == instrumentMenu)
        showOpenInstrumentChooser();
}

void CTLNGUI::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(backgroundColour));
}

void CTLNGUI::paintOverChildren(juce::Graphics& g)
{
    if (!dropHovering)
        return;
    // A frame and a veil in the selection blue of the instrument list: whatever the panel shows,
    // a drop here is plainly on the window.
    const juce::Colour highlight(dropHighlightColour);
    g.setColour(highlight.withAlpha(0.18f));
    g.fillRect(getLocalBounds());
    g.setColour(highlight);
    g.drawRect(getLocalBounds(), dropFrameThickness);
}

void CTLNGUI::parentHierarchyChanged()
{
    // The desktop exists once the window has a peer on it: the module's look can go into force
    // without reaching for the display any earlier than the window itself did.
    if (!onDesktop && getPeer() != nullptr)
    {
        onDesktop = true;
        ModuleWindows::windowOnDesktop();
    }
}

void CTLNGUI::visibilityChanged()
{
    audioProcessor.editorShowing(*this, isVisible());
}

void CTLNGUI::handleNoteOn(juce::MidiKeyboardState*, int channel, int note, float velocity)
{
    if (replayingHostMidi || !juce::MessageManager::existsAndIsCurrentThread())
        return;
    audioProcessor.engine.queueMidi(0x90, channel - 1, note, static_cast<int>(velocity * 127.0f), -1);
}

void CTLNGUI::handleNoteOff(juce::MidiKeyboardState*, int channel, int note, float)
{
    if (replayingHostMidi || !juce::MessageManager::existsAndIsCurrentThread())
        return;
    audioProcessor.engine.queueMidi(0x80, channel - 1, note, 0, -1);
}

void CTLNGUI::sliderValueChanged(juce::Slider* slider)
{
    withEngine([&] { binding->applyKnob(*slider); });
}

void CTLNGUI::buttonClicked(juce::Button* button)
{
    switch (integerBindingId(button).value_or(0))
    {
        case instrumentMenu:
            return showInstrumentMenu();
        case groupMenu:
            return showGroupMenu();
        case loadInstrumentChooser:
            return showLoadInstrumentChooser();
        case previousInstrument:
            return stepInstrument(-1);
        case nextInstrument:
            return stepInstrument(1);
        case previousGroup:
            return stepGroup(-1);
        case nextGroup:
            return stepGroup(1);
        case information:
            return audioProcessor.showInfo();
        default:
            // Every other id, and a text binding, is the binding's.
            return withEngine([&] { binding->applyButtonClick(*button); });
    }
}

void CTLNGUI::buttonStateChanged(juce::Button* button)
{
    // Momentary note buttons play while held; notes reach the engine through its queue, which
    // any thread may use at any time.
    binding->applyNoteButtonState(*button);
}

void CTLNGUI::comboBoxChanged(juce::ComboBox* box)
{
    withEngine([&] { binding->applyComboChoice(*box); });
}

void CTLNGUI::faderValueChanged(RFader& fader, bool)
{
    withEngine([&] { binding->applyFader(fader); });
}

void CTLNGUI::withEngine(const std::function<void()>& work)
{
    const juce::ScopedLock lock(audioProcessor.getCallbackLock());
    if (!audioProcessor.isSuspended())
        work();
}

void CTLNGUI::instrumentLoaded()
{
    if (panel == nullptr)
        return;

    panel->loadLayout();
    // A panel whose layout gave it no size (its first layout unreadable) would shrink the
    // window to nothing: the window keeps its size instead.
    if (!panel->getBounds().isEmpty())
        setSize(panel->getWidth(), panel->getHeight());
    refreshControls();
    setResizable(false, false);
    startTimer(meterTimerId, meterPeriodMs);
    panel->setVisible(true);
    if (noInstrumentsView != nullptr)
        noInstrumentsView->setVisible(false);
}

void CTLNGUI::setLoadingColour(juce::Colour colour)
{
    loadingOverlay->setColour(colour);
}

void CTLNGUI::showLoading(int delayMilliseconds)
{
    stopTimer(loadingTimerId);
    startTimer(loadingTimerId, delayMilliseconds);
}

void CTLNGUI::hideLoading()
{
    loadingOverlay->setVisible(false);
    stopTimer(loadingTimerId);
}

void CTLNGUI::setLoadingProgress(float fraction)
{
    loadingOverlay->setProgress(fraction);
}

double CTLNGUI::loadingProgress() const
{
    return loadingOverlay->getProgress();
}

void CTLNGUI::postNoteMessage(const juce::MidiMessage& message)
{
    postMessage(new CNoteButtonMessage(message));
}

void CTLNGUI::takeProcessorFeed()
{
    auto& feed = audioProcessor.editorFeed;
    feed.takeMidi([this](const juce::MidiMessage& message) { replayHostMidi(message); });
    // The refresh comes after the MIDI, as it did when both arrived in one block: the notes
    // first, then the settings they changed.
    if (feed.takeRefreshRequest())
        triggerAsyncUpdate();
}

void CTLNGUI::replayHostMidi(const juce::MidiMessage& message)
{
    if (panel == nullptr)
        return;
    // The keys show as down; the listener (this window) lets these notes pass, since the engine
    // has had them from the host already.
    {
        const juce::ScopedValueSetter<bool> replaying(replayingHostMidi, true);
        panel->keyboardState.processNextMidiEvent(message);
    }
    reflectMidi(message);
}

void CTLNGUI::refreshControls()
{
    withEngine([this] { binding->refreshControls(); });
}

void CTLNGUI::reflectMidi(const juce::MidiMessage& message)
{
    binding->reflectMidi(message);
}

juce::MidiKeyboardState& CTLNGUI::keyboardState()
{
    return panel->keyboardState;
}

CControlListeners CTLNGUI::controlListeners()
{
    CControlListeners listeners;
    listeners.keyboard = this;
    listeners.sliders = this;
    listeners.buttons = this;
    listeners.combos = this;
    listeners.faders = this;
    listeners.labels = this;
    listeners.postNoteMessage = [this](const juce::MidiMessage& message) { postNoteMessage(message); };
    listeners.showLayoutError = [this](const juce::String& title, const juce::String& message)
    { audioProcessor.getDialogs().showMessage(title, message); };
    return listeners;
}

void CTLNGUI::handleAsyncUpdate()
{
    // A refresh asked for during a load would show a half-loaded instrument; the refresh at
    // the end of the load brings the panel up to date instead.
    if (audioProcessor.loadInProgress.load() || panel == nullptr)
        return;
    refreshControls();
}

void CTLNGUI::handleMessage(const juce::Message& message)
{
    if (panel == nullptr)
        return;
    if (const auto* note = dynamic_cast<const CNoteButtonMessage*>(&message))
        reflectMidi(note->midiMessage);
}

void CTLNGUI::timerCallback(int timerId)
{
    switch (timerId)
    {
        case meterTimerId:
            return feedMeters();
        case loadingTimerId:
            return showOverlayIfStillLoading();
        case feedTimerId:
            return takeProcessorFeed();
        default:
            return;
    }
}

void CTLNGUI::showOverlayIfStillLoading()
{
    // At most once per showLoading.
    stopTimer(loadingTimerId);
    if (!audioProcessor.loadInProgress.load())
        return;
    if (loadingOverlay->getParentComponent() != this)
        addChildComponent(*loadingOverlay);
    loadingOverlay->setVisible(true);
    loadingOverlay->setBounds(getLocalBounds());
}

void CTLNGUI::feedMeters()
{
    binding->feedMeters(audioProcessor.peakLevels);
}
