/*
 * Serves embedded PNG data through JUCE's image cache, which looks each picture up by the data's
 * address.
 */
#include "BuiltInPictures.h"

#include "BuiltInPictureData.h"

juce::Image BuiltInPictures::background()
{
    // Callers share these pixels, so drawing into the image needs createCopy() first.
    return juce::ImageCache::getFromMemory(BuiltInPictureData::Background_png, BuiltInPictureData::Background_pngSize);
}

juce::Image BuiltInPictures::button()
{
    return juce::ImageCache::getFromMemory(BuiltInPictureData::Button_png, BuiltInPictureData::Button_pngSize);
}

juce::Image BuiltInPictures::meter()
{
    return juce::ImageCache::getFromMemory(BuiltInPictureData::Meter_png, BuiltInPictureData::Meter_pngSize);
}
