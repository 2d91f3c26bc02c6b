/*
 * Makes the path relative first, then swaps separators, so "kick/a.wav" becomes "kick\a.wav".
 */
#include "SampleName.h"

std::string sampleNameFor(const juce::File& wav, const juce::File& instrumentFolder)
{
    return wav.getRelativePathFrom(instrumentFolder).replaceCharacter('/', '\\').toStdString();
}
