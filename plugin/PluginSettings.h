#pragma once

#include <juce_data_structures/juce_data_structures.h>

// The settings file shared by every instance in the process (each opens its own object on it).
namespace PluginSettings
{
// Options that name the file and say how it is saved. Any thread.
juce::PropertiesFile::Options options();

// The key of the instrument search path: the plug-in code read as a big-endian 32-bit
// number, in decimal, followed by ".instruments".
juce::String instrumentFolderKey();

inline const char* const missingFolderKey = "missing folder";
inline const char* const loadInstrumentKey = "load instrument";
}  // namespace PluginSettings
