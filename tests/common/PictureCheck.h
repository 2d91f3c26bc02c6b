#pragma once

// What a window shows, checked as a picture: a rendering compared with a reviewed reference PNG
// kept beside the tests, in the folder the test program names as TESSALINE_PICTURES.
// TESSALINE_WRITE_PICTURES=1 in the environment writes the references from the rendering
// instead (look at each one before committing it).

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>

namespace pictures
{
// Two renderings match when no channel of any pixel differs by more than 16 of 255 (rounding
// and anti-aliasing differences between builds stay well below that), except at up to one pixel
// in a thousand (a glyph edge or two landing on the other side of a pixel). A changed colour, a
// moved or missing element or other text fails.
constexpr int channelTolerance = 16;
constexpr double strayPixelFraction = 0.001;

inline juce::File referenceFolder()
{
    return juce::File(TESSALINE_PICTURES);
}

// The component as the screen would show it at the given scale, as ARGB.
inline juce::Image render(juce::Component& component, float scale = 1.0f)
{
    return component.createComponentSnapshot(component.getLocalBounds(), true, scale)
        .convertedToFormat(juce::Image::ARGB);
}

inline bool writePng(const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream out(file);
    juce::PNGImageFormat png;
    return out.openedOk() && png.writeImageToStream(image, out);
}

inline int channelDifference(juce::Colour a, juce::Colour b)
{
    return std::max({std::abs(a.getRed() - b.getRed()), std::abs(a.getGreen() - b.getGreen()),
                     std::abs(a.getBlue() - b.getBlue()), std::abs(a.getAlpha() - b.getAlpha())});
}

// How many pixels differ beyond the channel tolerance (the sizes must agree).
inline int differingPixels(const juce::Image& a, const juce::Image& b, int tolerance = channelTolerance)
{
    int count = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (channelDifference(a.getPixelAt(x, y), b.getPixelAt(x, y)) > tolerance)
                ++count;
    return count;
}

// Compares the rendering with the reference "<name>.png". On a mismatch the rendering and a map
// of the differing pixels are left in the working folder as "<name>.actual.png" and
// "<name>.diff.png".
inline ::testing::AssertionResult matchesReference(const juce::Image& actual, const juce::String& name)
{
    const auto reference = referenceFolder().getChildFile(name + ".png");
    if (const char* write = std::getenv("TESSALINE_WRITE_PICTURES"); write != nullptr && juce::String(write) == "1")
    {
        if (!writePng(actual, reference))
            return ::testing::AssertionFailure() << "could not write " << reference.getFullPathName();
        return ::testing::AssertionSuccess() << "wrote " << reference.getFullPathName();
    }

    const auto here = juce::File::getCurrentWorkingDirectory();
    const auto expected = juce::ImageFileFormat::loadFrom(reference).convertedToFormat(juce::Image::ARGB);
    if (!expected.isValid())
    {
        writePng(actual, here.getChildFile(name + ".actual.png"));
        return ::testing::AssertionFailure() << "no reference picture " << reference.getFullPathName();
    }
    if (expected.getBounds() != actual.getBounds())
    {
        writePng(actual, here.getChildFile(name + ".actual.png"));
        return ::testing::AssertionFailure()
               << name << ": " << actual.getWidth() << " x " << actual.getHeight() << ", the reference is "
               << expected.getWidth() << " x " << expected.getHeight();
    }

    const int differing = differingPixels(actual, expected);
    const int allowed = (int)(strayPixelFraction * actual.getWidth() * actual.getHeight());
    if (differing <= allowed)
        return ::testing::AssertionSuccess();

    juce::Image diff(juce::Image::ARGB, actual.getWidth(), actual.getHeight(), true);
    for (int y = 0; y < actual.getHeight(); ++y)
        for (int x = 0; x < actual.getWidth(); ++x)
            diff.setPixelAt(x, y,
                            channelDifference(actual.getPixelAt(x, y), expected.getPixelAt(x, y)) > channelTolerance
                                ? juce::Colours::red
                                : expected.getPixelAt(x, y).withMultipliedAlpha(0.25f));
    writePng(actual, here.getChildFile(name + ".actual.png"));
    writePng(diff, here.getChildFile(name + ".diff.png"));
    return ::testing::AssertionFailure() << name << ": " << differing << " pixels differ (at most " << allowed
                                         << " may); see " << here.getChildFile(name + ".diff.png").getFullPathName();
}
}  // namespace pictures
