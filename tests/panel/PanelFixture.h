#pragma once

// What the panel builder and binding tests share: an engine loaded from an instrument file that
// the engine's writer made (a layout, a colour, a background and named groups, no sounds), a
// panel over it, and listeners that record what the panel's controls tell them.

#include "CControlBinding.h"
#include "CControlListeners.h"
#include "CPlayerGUI.h"
#include "WavFixture.h"
#include "format/QDefaultLayout.h"
#include "format/QInstrumentWriter.h"
#include "instrument/QInstrument.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace juce
{
// The framework's own step of its message loop; the tests run on the message thread and deliver
// what the controls post (clicks, combo box changes) themselves.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
}  // namespace juce

namespace panelfixture
{
// Delivers what is waiting on the message thread now.
inline void deliverPostedMessages()
{
    while (juce::dispatchNextMessageOnSystemQueue(true))
    {
    }
}

// An instrument with the layout and groups named as given (the first one active), no sounds.
inline QInstrumentDescription instrument(const std::string& layout, std::vector<std::string> groupNames = {"Group 1"})
{
    QInstrumentDescription description;
    description.name = "Panel Test";
    description.layout = layout;
    description.settings.diskStreaming = description.settings.requestedDiskStreaming = 0;
    description.settings.voiceCount = description.settings.requestedVoiceCount = 4;
    for (size_t i = 0; i < groupNames.size(); ++i)
    {
        QGroupDescription group;
        group.name = groupNames[i];
        group.settings.active = i == 0 ? 1 : 0;
        description.groups.push_back(group);
    }
    return description;
}

// Gives the first group a zone on every key: a looped square wave at 441 Hz that sounds until
// its note is released.
inline void addSoundingZone(QInstrumentDescription& description)
{
    static const auto wav = []
    {
        const auto file = juce::File::createTempFile(".wav");
        wavfixture::WavSpec square;
        square.channels = 1;
        square.frames = 4410;
        square.sample = [](uint64_t frame, int) { return frame % 100 < 50 ? 12000 : -12000; };
        wavfixture::writeFile(file.getFullPathName().toStdString(), wavfixture::buildWav(square));
        return file;
    }();
    QZoneDescription zone;
    zone.sampleName = "square.wav";
    zone.samplePath = wav.getFullPathName().toStdString();
    auto& z = zone.settings;
    z.rootKey = 69;
    z.keyHigh = 127;
    z.velocityHigh = 127;
    z.loopMode = LoopMode::Forward;
    z.end = z.loopEnd = 4409;
    z.release = 2000.0f;
    description.groups.front().zones.push_back(zone);
}

// Writes the description to a file of its own (sounds embedded) and loads it, as the
// processor's loader does.
inline bool load(QInstrument& engine, const QInstrumentDescription& description)
{
    const auto file = juce::File::createTempFile(".qse");
    std::string error;
    if (!writeInstrument(description, file.getFullPathName().toStdString(), true, error))
    {
        ADD_FAILURE() << error;
        return false;
    }
    engine.setSuspended(true);
    const bool loaded = engine.loadFile(file.getFullPathName().toStdString());
    engine.setSuspended(false);
    file.deleteFile();
    return loaded;
}

// Records the callbacks of every control kind and the layout errors the panel reports.
struct RecordingListeners : juce::MidiKeyboardState::Listener,
                            juce::Slider::Listener,
                            juce::Button::Listener,
                            juce::ComboBox::Listener,
                            RFaderDelegate,
                            juce::MouseListener
{
    int notesOn = 0;
    int sliderChanges = 0;
    int buttonClicks = 0;
    int comboChanges = 0;
    int faderChanges = 0;
    int mouseDowns = 0;
    juce::StringArray layoutErrors;
    std::vector<juce::MidiMessage> posted;

    void handleNoteOn(juce::MidiKeyboardState*, int, int, float) override { ++notesOn; }
    void handleNoteOff(juce::MidiKeyboardState*, int, int, float) override {}
    void sliderValueChanged(juce::Slider*) override { ++sliderChanges; }
    void buttonClicked(juce::Button*) override { ++buttonClicks; }
    // As the editor does: every state change of a button goes to the binding, when there is one.
    void buttonStateChanged(juce::Button* button) override
    {
        if (binding != nullptr)
            binding->applyNoteButtonState(*button);
    }
    CControlBinding* binding = nullptr;
    void comboBoxChanged(juce::ComboBox*) override { ++comboChanges; }
    void faderValueChanged(RFader&, bool) override { ++faderChanges; }
    void mouseDown(const juce::MouseEvent&) override { ++mouseDowns; }

    CControlListeners wiring()
    {
        CControlListeners listeners;
        listeners.keyboard = this;
        listeners.sliders = this;
        listeners.buttons = this;
        listeners.combos = this;
        listeners.faders = this;
        listeners.labels = this;
        listeners.postNoteMessage = [this](const juce::MidiMessage& message) { posted.push_back(message); };
        listeners.showLayoutError = [this](const juce::String& title, const juce::String& message)
        { layoutErrors.add(title + ": " + message); };
        return listeners;
    }
};

// An engine loaded with an instrument and a panel built from its layout, wired to recording
// listeners.
struct LoadedPanel
{
    explicit LoadedPanel(const QInstrumentDescription& description)
    {
        // The last instrument of the process to go stops the streaming thread, waiting up to a
        // tenth of a second: one that outlives every test keeps the thread, and the tests quick.
        static QInstrument keepsTheStreamingThread;
        EXPECT_TRUE(load(engine, description));
        const auto wiring = listeners.wiring();
        panel = std::make_unique<CPlayerGUI>(engine, &wiring);
        panel->loadLayout();
    }
    explicit LoadedPanel(const std::string& layout, std::vector<std::string> groupNames = {"Group 1"})
        : LoadedPanel(instrument(layout, std::move(groupNames)))
    {
    }

    QInstrument engine;
    RecordingListeners listeners;
    std::unique_ptr<CPlayerGUI> panel;
};

// A layout of the given size holding the elements.
inline std::string layout(const std::string& elements, int width = 400, int height = 200)
{
    return "<player width=\"" + std::to_string(width) + "\" height=\"" + std::to_string(height) + "\">" + elements
           + "</player>";
}
}  // namespace panelfixture
