// The binding's apply direction: what a control the user changed writes or does. The refresh,
// reflection and meter feed are in CControlBindingRefresh.cpp.
#include "CControlBinding.h"

#include "CPlayerGUI.h"
#include "ControlBindingIds.h"
#include "ControlBindingTable.h"
#include "ControlProperties.h"
#include "RFader.h"
#include "WebAddress.h"
#include "instrument/QInstrument.h"

#include <cmath>

using namespace ControlBindingIds;

CControlBinding::CControlBinding(QInstrument& engineToBind, CPlayerGUI& panelToBind,
                                 std::function<void(const juce::MidiMessage&)> postNoteMessage)
    : openAddress(WebAddress::launch), engine(engineToBind), panel(panelToBind), postNote(std::move(postNoteMessage))
{
}

void CControlBinding::applyKnob(juce::Slider& knob)
{
    applyControlValue(targetGroups(knob), knob.getProperties()[ControlProperty::binding], knob.getValue());
}

void CControlBinding::applyFader(RFader& fader)
{
    applyControlValue(targetGroups(fader), fader.getProperties()[ControlProperty::binding], fader.getValue());
}

void CControlBinding::applyControlValue(const std::vector<QGroup*>& targets, const juce::var& bindingId, double v)
{
    const auto id = integerIdOf(bindingId);
    if (!id)
        return;

    if (*id >= firstController && *id <= lastController)
    {
        // A controller message as if from a MIDI keyboard, on the first channel.
        const int value = std::clamp(static_cast<int>(std::lround(v * 127.0)), 0, 127);
        engine.queueMidi(0xB0, 0, *id - firstController, value, -1);
        return;
    }

    const auto* row = KnobBinding::find(*id);
    if (row == nullptr)
        return;
    if (!row->isGroupSetting())
    {
        row->writeInstrument(engine, v);
        if (row->then == KnobBinding::Then::update)
            engine.update();
        return;
    }
    for (auto* group : targets)
    {
        row->writeGroup(group->settings, v);
        if (row->then == KnobBinding::Then::updateGroup)
            engine.updateGroup(group);
    }
}

void CControlBinding::applyComboChoice(juce::ComboBox& box)
{
    const auto id = integerIdOf(box.getProperties()[ControlProperty::binding]);
    const auto* row = id ? ComboBinding::find(*id) : nullptr;
    const int index = box.getSelectedItemIndex();
    if (row == nullptr || index < 0)
        return;
    if (!row->isGroupSetting())
    {
        row->writeInstrument(engine, index);
        if (row->thenUpdate)
            engine.update();
        return;
    }
    for (auto* group : targetGroups(box))
        row->writeGroup(group->settings, index);
}

void CControlBinding::applyButtonClick(juce::Button& button)
{
    const auto& binding = button.getProperties()[ControlProperty::binding];
    // A button bound to text (a negative number, as the layout keeps it) opens it as an address.
    if (binding.isString())
    {
        openWebAddress(binding.toString());
        return;
    }

    const bool on = button.getToggleState();
    switch (integerIdOf(binding).value_or(-1))
    {
        case panicButton:
            // Nothing while a load holds the engine: the engine itself checks.
            engine.releaseVoices(false, true);
            return;
        case noteButton:
            // Toggling note buttons hold their note while on; momentary ones play while held
            // (applyNoteButtonState).
            if (const auto note = noteOf(button); note && button.getClickingTogglesState())
                engine.queueMidi(on ? 0x90 : 0x80, 0, *note, on ? noteVelocity : 0, -1);
            return;
        case websiteButton:
            openWebAddress(panel.getWebsite());
            return;
        case releaseTriggerButton:
            for (auto* group : targetGroups(button))
                group->settings.releaseTrigger = on ? 1 : 0;
            return;
        case mutedButton:
            for (auto* group : targetGroups(button))
                group->settings.muted = on ? 1 : 0;
            return;
        case activeButton:
            for (auto* group : targetGroups(button))
            {
                if (on)
                    engine.activateGroup(group);
                else
                    engine.deactivateGroup(group);
            }
            return;
        default:
            return;
    }
}

void CControlBinding::applyNoteButtonState(juce::Button& button)
{
    const auto note = noteOf(button);
    if (integerIdOf(button.getProperties()[ControlProperty::binding]) != noteButton || !note
        || button.getClickingTogglesState())
        return;
    // A state set to mirror a note that arrived plays nothing.
    if (button.getName() == reflectingName)
        return;

    auto& properties = button.getProperties();
    if (button.getState() == juce::Button::buttonDown)
    {
        playNoteButton(*note, true);
        properties.set(ControlProperty::wasDown, true);
    }
    else if (static_cast<bool>(properties[ControlProperty::wasDown]))
    {
        // Only a press that sent its note-on sends a note-off: the mouse passing over sends
        // nothing.
        playNoteButton(*note, false);
        properties.set(ControlProperty::wasDown, false);
    }
}

void CControlBinding::playNoteButton(int note, bool down)
{
    engine.queueMidi(down ? 0x90 : 0x80, 0, note, down ? noteVelocity : 0, -1);
    const auto message = down ? juce::MidiMessage::noteOn(1, note, static_cast<juce::uint8>(noteVelocity))
                              : juce::MidiMessage::noteOff(1, note, static_cast<juce::uint8>(0));
    // The keyboards light the key; their listener does not send the note to the engine again.
    panel.showOnKeyboards(message);
    if (postNote)
        postNote(message);
}

void CControlBinding::openWebAddress(const juce::String& text)
{
    if (const auto address = WebAddress::forBrowser(text); address && openAddress)
        openAddress(*address);
}
