// The artwork kept in resources/ is what PanelArtwork draws, and the built-in pictures the
// module embeds have the sizes the layout format gives them.

#include "BuiltInPictures.h"
#include "PanelArtwork.h"
#include "PictureComparison.h"

TEST(Artwork, CommittedPicturesAreWhatTheCodeDraws)
{
    const juce::File resources(TESSALINE_RESOURCES);
    for (const auto& picture : PanelArtwork::allPictures(resources))
    {
        SCOPED_TRACE(picture.file);
        // After changing the artwork, run tessaline-draw-pictures resources/ and look at the results.
        const auto committed = juce::ImageFileFormat::loadFrom(resources.getChildFile(picture.file));
        const auto name = juce::String(picture.file).replaceCharacter('/', '-').upToLastOccurrenceOf(".", false, false);
        EXPECT_TRUE(picturecomparison::samePicture(picture.draw(), committed, name));
    }
}

TEST(Artwork, BuiltInPicturesHaveTheirSizes)
{
    EXPECT_EQ(BuiltInPictures::background().getBounds(), juce::Rectangle<int>(593, 242));
    EXPECT_EQ(BuiltInPictures::button().getBounds(), juce::Rectangle<int>(34, 17));
    EXPECT_EQ(BuiltInPictures::meter().getBounds(), juce::Rectangle<int>(2, 14));
    // The button's left half is the faint square, the right half the lit one.
    const auto button = BuiltInPictures::button();
    EXPECT_NEAR(button.getPixelAt(4, 4).getAlpha(), 0.3 * 255, 2);
    EXPECT_EQ(button.getPixelAt(21, 4).getAlpha(), 255);
    EXPECT_EQ(BuiltInPictures::meter().getPixelAt(0, 0), juce::Colour(0xffe1e1e1));
}
