#pragma once

#include <juce_core/juce_core.h>

#include <string>

// The name an instrument in instrumentFolder stores for a sample file: its path relative to that
// folder with '\' separators (the whole path when the two share no more than the root). Any
// thread.
std::string sampleNameFor(const juce::File& wav, const juce::File& instrumentFolder);
