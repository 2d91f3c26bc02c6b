/*
 * Maps a binding id to its fixed list of texts and puts that list into a combo box.
 */
#include "ComboItems.h"

juce::StringArray ComboItems::forBinding(int bindingId)
{
    // Order matters: a text's position is the engine value, so under id 3 "Legato" is 2.
    switch (bindingId)
    {
        case 1:
            return {"Low", "Mid", "High"};
        case 2:
            return {"Normal", "Weak", "Strong"};
        case 3:
            return {"Poly", "Mono", "Legato"};
        case 4:
            return {"Triangle", "Sin", "Saw", "Square", "Exponent"};
        case 5:
            return {"None", "Pitch", "Expression", "Pan"};
        case 6:
            return {"None", "Mod Wheel", "After Touch", "Velocity"};
        case 7:
            return {"None", "Low Pass", "High Pass"};
        case 100:
            return {"Always", "Channel", "Note", "Controller", "Program", "Manual"};
        case 101:
            return {"Stack", "Round Robin", "Random Robin", "Total Random"};
        case 102:
        {
            juce::StringArray outputs;
            for (int output = 1; output <= 16; ++output)
                outputs.add(juce::String(output));
            return outputs;
        }
        default:
            return {};
    }
}

void ComboItems::fill(juce::ComboBox& box, int bindingId)
{
    // Ids start at 1 because JUCE reserves 0 for no selection. The list is appended to whatever
    // the box already holds.
    box.addItemList(forBinding(bindingId), 1);
}
