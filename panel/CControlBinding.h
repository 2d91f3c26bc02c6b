#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <optional>
#include <span>
#include <vector>

class CPlayerGUI;
class QGroup;
class QInstrument;
class RFader;

// What the panel's controls stand for: each control's binding id (its property "2") names an
// instrument setting, a setting of some groups (those its group mask "9" selects), a MIDI
// controller, an action, a text to show or an output level. The binding works four ways:
//   apply    a knob, fader, combo box or button the user moved writes its setting or runs its
//            action;
//   refresh  every control is set from the engine, without notifications (so nothing comes
//            back here);
//   reflect  notes, controllers and pitch bend that reach the instrument show on note buttons
//            and controller knobs;
//   feed     the meters take the output peaks the processor collected.
// Message thread only. The engine's settings and groups are written directly, so the caller makes
// sure nothing else uses them meanwhile (no render running, no load replacing them); MIDI goes to
// the engine through its queue.
class CControlBinding
{
public:
    // The meters' peak slots: 32 output channels (even left, odd right), then the loudest left
    // and the loudest right.
    static constexpr int peakSlotCount = 34;

    // Both must outlive the binding. postNoteMessage hands a note a note button played back to
    // the editor, which reflects it later (may be empty).
    CControlBinding(QInstrument& engine, CPlayerGUI& panel,
                    std::function<void(const juce::MidiMessage&)> postNoteMessage = {});

    // Apply. A knob, fader or combo box the user changed; a button clicked (after a toggling
    // button has flipped); any change of a button's state (momentary note buttons play while
    // held). Button ids 1 to 8 are the editor's and do nothing here.
    void applyKnob(juce::Slider& knob);
    void applyFader(RFader& fader);
    void applyComboChoice(juce::ComboBox& box);
    void applyButtonClick(juce::Button& button);
    void applyNoteButtonState(juce::Button& button);

    // A knob or fader value v (0 to 1) for the binding id, written to the target groups where
    // the id is a group setting.
    void applyControlValue(const std::vector<QGroup*>& targets, const juce::var& bindingId, double v);

    // Refresh, all five in order, or one kind.
    void refreshControls();
    void refreshKnobsAndFaders();
    void refreshCombos();
    void refreshButtons();
    void refreshInstrumentLabels();
    void refreshGroupLabels();

    // Reflect one MIDI message of up to three bytes, on any channel.
    void reflectMidi(const juce::MidiMessage& message);

    // Feed: each meter bound to a slot takes its peak (in dB), then every slot starts again from
    // silence, whether or not a meter took it.
    void feedMeters(std::span<std::atomic<float>> peakSlots);

    // The groups a control acts on: those its group mask selects, in group order, or else the
    // current group alone; empty when there is no current group.
    std::vector<QGroup*> targetGroups(const juce::Component& control) const;
    QGroup* firstTargetGroup(const juce::Component& control) const;

    // Opens a web address that has passed the http/https check. Tests replace it; by default the
    // system's browser.
    std::function<void(const juce::String& address)> openAddress;

private:
    void openWebAddress(const juce::String& text);
    void playNoteButton(int note, bool down);

    QInstrument& engine;
    CPlayerGUI& panel;
    std::function<void(const juce::MidiMessage&)> postNote;
};
