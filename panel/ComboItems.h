#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The fixed item lists of panel combo boxes, chosen by binding id: the engine's enumerations in
// value order, and the sixteen outputs. The engine value is the 0-based index of the item.
struct ComboItems
{
    // The texts for a binding id; empty for any id without a list.
    static juce::StringArray forBinding(int bindingId);

    // Adds the list to the box, item ids 1-based in list order.
    static void fill(juce::ComboBox& box, int bindingId);
};
