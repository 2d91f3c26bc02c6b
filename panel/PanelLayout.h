#pragma once

#include "LayoutControl.h"

#include <vector>

// A layout as read: what the panel builder needs to build an instrument's front panel, and what
// the tools report. When the layout could not be read, errorTitle and errorMessage hold the
// message to show, and nothing else is filled in.
struct PanelLayout
{
    // A panel larger than a 4K UHD screen could not be seen whole: larger sizes are cut to this.
    static constexpr int maximumWidth = 3840;
    static constexpr int maximumHeight = 2160;

    int width = 600;
    int height = 250;
    juce::String website;

    // The decoded pictures of the store, in load order; each carries its tag name as the
    // property "path", from which its number is read.
    juce::Array<juce::Image> pictures;

    // Tag names of store pictures that were dropped because they did not decode or claimed more
    // pixels than allowed.
    juce::StringArray droppedPictures;

    // Every element that becomes a control, in document order (the last lies on top).
    std::vector<LayoutControl> controls;

    juce::String errorTitle;
    juce::String errorMessage;

    bool hasError() const { return errorTitle.isNotEmpty(); }

    // A picture's number: the leading integer of its tag name.
    static int numberOf(const juce::Image& picture);

    // The first of the pictures whose number is the given one; an invalid image when none is.
    static juce::Image findPicture(const juce::Array<juce::Image>& pictures, int number);
};
