#pragma once

// Compares what a test drew with a reviewed reference picture in tests/panel/pictures.
//
// Tolerance: a pixel matches when none of its four channels differs by more than 4 of 255, and
// a picture matches when no more than 0.5 % of its pixels do not (anti-aliased edges and font
// hinting may shift by a shade between builds; a changed control changes far more).
//
// With TESSALINE_UPDATE_PICTURES=1 in the environment the reference is written instead; look at
// it before committing it. A mismatch leaves the drawn picture beside the build's test program
// (TESSALINE_PICTURE_OUTPUT) for comparison.

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace picturecomparison
{
inline juce::File referenceFile(const juce::String& name)
{
    return juce::File(TESSALINE_PANEL_PICTURES).getChildFile(name + ".png");
}

inline bool writePng(const juce::Image& image, const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream out(file);
    return out.openedOk() && juce::PNGImageFormat().writeImageToStream(image, out);
}

// Whether the drawn picture matches the expected one within the tolerance above; on a mismatch
// the drawn picture is written to TESSALINE_PICTURE_OUTPUT under the name given.
inline testing::AssertionResult samePicture(const juce::Image& drawn, const juce::Image& expected,
                                            const juce::String& name)
{
    if (!expected.isValid())
        return testing::AssertionFailure() << name << ": no picture to compare with";
    if (expected.getBounds() != drawn.getBounds())
        return testing::AssertionFailure() << name << ": drawn " << drawn.getWidth() << " x " << drawn.getHeight()
                                           << ", expected " << expected.getWidth() << " x " << expected.getHeight();

    int differing = 0;
    int largest = 0;
    for (int y = 0; y < drawn.getHeight(); ++y)
        for (int x = 0; x < drawn.getWidth(); ++x)
        {
            const auto a = drawn.getPixelAt(x, y);
            const auto b = expected.getPixelAt(x, y);
            const int difference =
                std::max({std::abs(a.getRed() - b.getRed()), std::abs(a.getGreen() - b.getGreen()),
                          std::abs(a.getBlue() - b.getBlue()), std::abs(a.getAlpha() - b.getAlpha())});
            largest = std::max(largest, difference);
            if (difference > 4)
                ++differing;
        }
    const int allowed = drawn.getWidth() * drawn.getHeight() / 200;
    if (differing <= allowed)
        return testing::AssertionSuccess();

    const auto output = juce::File(TESSALINE_PICTURE_OUTPUT).getChildFile(name + ".png");
    writePng(drawn, output);
    return testing::AssertionFailure() << name << ": " << differing << " pixels differ (at most " << allowed
                                       << " may), by up to " << largest << "; drawn picture in "
                                       << output.getFullPathName();
}

inline testing::AssertionResult matchesReference(const juce::Image& drawn, const juce::String& name)
{
    const auto reference = referenceFile(name);
    if (juce::SystemStats::getEnvironmentVariable("TESSALINE_UPDATE_PICTURES", {}) == "1")
    {
        if (!writePng(drawn, reference))
            return testing::AssertionFailure() << "cannot write " << reference.getFullPathName();
        return testing::AssertionSuccess() << "wrote " << reference.getFullPathName();
    }
    return samePicture(drawn, juce::ImageFileFormat::loadFrom(reference), name);
}

// A component drawn headless at scale 1, as the window would show it.
inline juce::Image snapshot(juce::Component& component)
{
    return component.createComponentSnapshot(component.getLocalBounds(), true, 1.0f);
}
}  // namespace picturecomparison
