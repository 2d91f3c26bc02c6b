#pragma once

#include <juce_core/juce_core.h>

// The properties a panel control keeps from its layout element, under the attribute's own key,
// and the one the binding adds. The binding and the editor read them back.
namespace ControlProperty
{
// "1": the picture number (int) of picture knobs, picture buttons, faders and meters.
inline const juce::Identifier picture{"1"};
// "2": the binding id, an int of 0 or more, or the text of a negative number.
inline const juce::Identifier binding{"2"};
// "9": the group mask, a decimal number (text) whose bit i selects group i.
inline const juce::Identifier groupMask{"9"};
// "10": the note (int) a note button plays.
inline const juce::Identifier noteNumber{"10"};
// Set on a momentary note button between the note-on it sent and the note-off still due.
inline const juce::Identifier wasDown{"wasDown"};
}  // namespace ControlProperty
