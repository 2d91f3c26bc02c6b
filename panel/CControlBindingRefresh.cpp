// The binding's other directions: the panel set from the engine (refresh), incoming MIDI shown on
// the panel (reflect), the meters fed from the peak slots, and the groups a control acts on.
#include "CControlBinding.h"

#include "CPlayerGUI.h"
#include "ControlBindingIds.h"
#include "ControlBindingTable.h"
#include "ControlProperties.h"
#include "instrument/QInstrument.h"

#include <cmath>
#include <limits>
#include <string>

using namespace ControlBindingIds;

namespace
{
// A name from the instrument file as a label shows it: UTF-8 when its bytes are UTF-8 with every
// character in its shortest form, otherwise one character a byte (as the plug-in's instrument
// list shows names). JUCE keeps a string's bytes as given but sizes its copies by the characters
// they decode to, so a stranger's name with overlong characters would overflow the label's copy.
juce::String nameText(const std::string& bytes)
{
    if (bytes.size() < (size_t)std::numeric_limits<int>::max()
        && juce::CharPointer_UTF8::isValidString(bytes.data(), (int)bytes.size()))
    {
        auto text = juce::String::fromUTF8(bytes.data(), (int)bytes.size());
        if (text.getNumBytesAsUTF8() == bytes.size())
            return text;
    }
    juce::String text;
    for (const char c : bytes)
        text += juce::String::charToString((juce::juce_wchar) static_cast<unsigned char>(c));
    return text;
}

// The lowest `bits` bits of a decimal number of any length, whose digits are the text's digits
// (other characters are skipped, as JUCE's BigInteger::parseString skips them). The low bits of
// a product and sum depend only on the low bits of its terms, so the number is read into just
// enough words, dropping what carries out of the top: linear in the text, however long it is.
std::vector<uint32_t> lowBitsOfDecimal(const juce::String& text, int bits)
{
    std::vector<uint32_t> words(static_cast<size_t>((bits + 31) / 32), 0u);
    for (auto p = text.getCharPointer(); !p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (c < '0' || c > '9')
            continue;
        uint64_t carry = static_cast<uint64_t>(c - '0');
        for (auto& word : words)
        {
            const uint64_t next = static_cast<uint64_t>(word) * 10u + carry;
            word = static_cast<uint32_t>(next);
            carry = next >> 32;
        }
    }
    return words;
}

// Limits the dB value a peak gives to the bottom of every meter's scale and below.
constexpr float silentDecibels = -100.0f;

float decibelsOfPeak(float peak)
{
    return peak > 0.0f ? std::max(silentDecibels, 20.0f * std::log10(peak)) : silentDecibels;
}
}  // namespace

std::vector<QGroup*> CControlBinding::targetGroups(const juce::Component& control) const
{
    std::vector<QGroup*> targets;
    const auto mask = control.getProperties()[ControlProperty::groupMask].toString();
    const int count = engine.groupCount();
    if (mask.isNotEmpty() && count > 0)
    {
        const auto bits = lowBitsOfDecimal(mask, count);
        for (int i = 0; i < count; ++i)
            if (((bits[static_cast<size_t>(i / 32)] >> (i % 32)) & 1u) != 0)
                targets.push_back(engine.groupAt(i));
    }
    // No mask, or one that names no group the instrument has: the group the panel shows.
    if (targets.empty())
        if (auto* current = engine.currentGroup())
            targets.push_back(current);
    return targets;
}

QGroup* CControlBinding::firstTargetGroup(const juce::Component& control) const
{
    const auto targets = targetGroups(control);
    return targets.empty() ? nullptr : targets.front();
}

void CControlBinding::refreshControls()
{
    refreshKnobsAndFaders();
    refreshCombos();
    refreshButtons();
    refreshInstrumentLabels();
    refreshGroupLabels();
}

void CControlBinding::refreshKnobsAndFaders()
{
    // The position of a control with the binding, and where a double-click returns it.
    struct Position
    {
        double value = 0.0;
        std::optional<double> doubleClick;
    };
    const auto positionOf = [this](const juce::Component& control)
    {
        Position position;
        const auto id = integerIdOf(control.getProperties()[ControlProperty::binding]);
        const auto* row = id ? KnobBinding::find(*id) : nullptr;
        if (row == nullptr)
            return position;
        position.doubleClick = row->doubleClickValue;
        if (!row->isGroupSetting())
            position.value = row->readInstrument(engine);
        else if (const auto* group = firstTargetGroup(control))
            position.value = row->readGroup(group->settings);
        // A stranger's file may hold a NaN or an infinity where a number belongs; the control
        // shows the bottom of its travel instead of drawing an impossible angle.
        if (!std::isfinite(position.value))
            position.value = 0.0;
        return position;
    };

    for (auto* knob : panel.getKnobs())
    {
        const auto id = integerIdOf(knob->getProperties()[ControlProperty::binding]);
        // Glide and cutoff spend most of the knob's travel on small values.
        if (id == 1 || id == 10)
            knob->setSkewFactor(0.2, false);
        const auto position = positionOf(*knob);
        knob->setValue(position.value, juce::dontSendNotification);
        knob->setDoubleClickReturnValue(position.doubleClick.has_value(), position.doubleClick.value_or(0.0));
    }
    for (auto* fader : panel.getFaders())
        fader->setValue(static_cast<float>(std::clamp(positionOf(*fader).value, 0.0, 1.0)), true, false);
}

void CControlBinding::refreshCombos()
{
    for (auto* box : panel.getCombos())
    {
        const auto id = integerIdOf(box->getProperties()[ControlProperty::binding]);
        const auto* row = id ? ComboBinding::find(*id) : nullptr;
        if (row == nullptr)
            continue;
        int index = 0;
        if (!row->isGroupSetting())
            index = row->readInstrument(engine);
        else if (const auto* group = firstTargetGroup(*box))
            index = row->readGroup(group->settings);
        else
            continue;
        // Item ids count from 1; a value outside the list selects nothing (id 0).
        const bool listed = index >= 0 && index < box->getNumItems();
        box->setSelectedId(listed ? index + 1 : 0, juce::dontSendNotification);
    }
}

void CControlBinding::refreshButtons()
{
    for (auto* button : panel.getButtons())
    {
        const auto id = integerIdOf(button->getProperties()[ControlProperty::binding]);
        if (id != releaseTriggerButton && id != mutedButton && id != activeButton)
            continue;
        const auto* group = firstTargetGroup(*button);
        if (group == nullptr)
            continue;
        const bool on = id == releaseTriggerButton ? group->settings.releaseTrigger != 0
                        : id == mutedButton        ? group->settings.muted != 0
                                                   : engine.isGroupActive(group);
        button->setToggleState(on, juce::dontSendNotification);
    }
}

void CControlBinding::refreshInstrumentLabels()
{
    for (auto* label : panel.getLabels())
        if (integerIdOf(label->getProperties()[ControlProperty::binding]) == instrumentNameLabel)
            label->setText(nameText(engine.name()), juce::dontSendNotification);
}

void CControlBinding::refreshGroupLabels()
{
    for (auto* label : panel.getLabels())
    {
        const auto id = integerIdOf(label->getProperties()[ControlProperty::binding]);
        if (id == groupNameLabel)
        {
            // The panel always shows some group when the instrument has any.
            if (engine.currentGroup() == nullptr && engine.groupCount() > 0)
                engine.setCurrentGroup(0);
            if (const auto* group = engine.currentGroup())
                label->setText(nameText(group->name), juce::dontSendNotification);
        }
        else if (id == activeGroupsLabel)
        {
            juce::String names;
            for (int i = 0; i < engine.groupCount(); ++i)
                if (const auto* group = engine.groupAt(i); engine.isGroupActive(group))
                    names << nameText(group->name) << " ";
            label->setText(names, juce::dontSendNotification);
        }
    }
}

void CControlBinding::reflectMidi(const juce::MidiMessage& message)
{
    const int size = message.getRawDataSize();
    if (size < 1 || size > 3)
        return;
    const auto* bytes = message.getRawData();
    const int type = bytes[0] & 0xF0;
    const int data1 = size > 1 ? bytes[1] : 0;
    const int data2 = size > 2 ? bytes[2] : 0;

    if (type == 0x80 || type == 0x90)
    {
        const bool down = type == 0x90 && data2 > 0;
        for (auto* button : panel.getButtons())
            if (integerIdOf(button->getProperties()[ControlProperty::binding]) == noteButton
                && button->getProperties()[ControlProperty::noteNumber] == juce::var(data1))
            {
                // The name tells the button's own state handler that nobody pressed it.
                button->setName(reflectingName);
                button->setState(down ? juce::Button::buttonDown : juce::Button::buttonNormal);
                button->setName({});
            }
    }

    for (auto* knob : panel.getKnobs())
    {
        const auto id = integerIdOf(knob->getProperties()[ControlProperty::binding]);
        if (!id)
            continue;
        if (type == 0xB0 && *id >= firstController && data1 + firstController == *id)
            knob->setValue(data2 / 127.0, juce::dontSendNotification);
        else if (type == 0xE0 && *id == pitchBendKnob)
            knob->setValue((data2 * 128 + data1) / 16383.0, juce::dontSendNotification);
    }
}

void CControlBinding::feedMeters(std::span<std::atomic<float>> peakSlots)
{
    const int slotCount = static_cast<int>(std::min<size_t>(peakSlots.size(), peakSlotCount));
    for (auto* meter : panel.getMeters())
    {
        const auto id = integerIdOf(meter->getProperties()[ControlProperty::binding]);
        float dB = silentDecibels;
        if (id && *id >= firstPeakMeter && *id < firstPeakMeter + slotCount)
            dB = decibelsOfPeak(peakSlots[static_cast<size_t>(*id - firstPeakMeter)].load(std::memory_order_relaxed));
        meter->pushLevel(dB);
    }
    // A peak that arrives between the reads and here is lost: the next period has its own.
    for (auto& slot : peakSlots)
        slot.store(0.0f, std::memory_order_relaxed);
}
