/*
 * Matches pictures to numbers by parsing "path" anew on each search; a picture without properties
 * or leading digits counts as number 0.
 */
#include "PanelLayout.h"

#include "LayoutValue.h"

int PanelLayout::numberOf(const juce::Image& picture)
{
    if (const auto* properties = picture.getProperties())
        return LayoutValue::integer((*properties)["path"].toString());
    return 0;
}

juce::Image PanelLayout::findPicture(const juce::Array<juce::Image>& pictures, int number)
{
    for (const auto& picture : pictures)
        if (numberOf(picture) == number)
            return picture;
    return {};
}
