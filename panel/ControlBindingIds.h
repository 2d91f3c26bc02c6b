#pragma once

#include "ControlProperties.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

// Binding ids with a meaning of their own beyond the knob and combo tables, and how the binding
// reads a control's id and note.
namespace ControlBindingIds
{
// Labels.
constexpr int instrumentNameLabel = 1;
constexpr int groupNameLabel = 2;
constexpr int activeGroupsLabel = 3;

// Buttons (1 to 8 start the editor's own flows).
constexpr int panicButton = 9;
constexpr int noteButton = 10;
constexpr int websiteButton = 11;
constexpr int releaseTriggerButton = 100;
constexpr int mutedButton = 101;
constexpr int activeButton = 102;

// Knobs and faders 200 to 327 send MIDI controllers 0 to 127.
constexpr int firstController = 200;
constexpr int lastController = firstController + 127;

// Knobs mirroring incoming pitch bend.
constexpr int pitchBendKnob = 9;

// Meters 1 to 34 show the processor's peak slots 0 to 33.
constexpr int firstPeakMeter = 1;

// Note buttons play at this velocity.
constexpr int noteVelocity = 100;

// The name a note button carries while its state mirrors a note that arrived.
inline const char* const reflectingName = "reflecting";

// An id the binding compares with its tables: an int binding. Text bindings and none give nothing.
inline std::optional<int> integerIdOf(const juce::var& binding)
{
    if (binding.isInt() || binding.isInt64())
        return static_cast<int>(binding);
    return std::nullopt;
}

// The note a note button plays, when it is a key from 1 to 127.
inline std::optional<int> noteOf(const juce::Component& button)
{
    const auto& note = button.getProperties()[ControlProperty::noteNumber];
    if (!note.isInt() || static_cast<int>(note) < 1 || static_cast<int>(note) > 127)
        return std::nullopt;
    return static_cast<int>(note);
}
}  // namespace ControlBindingIds
