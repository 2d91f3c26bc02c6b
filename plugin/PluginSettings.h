#pragma once

#include <juce_data_structures/juce_data_structures.h>

// The settings file shared by every instance in the process (each opens its own object on it).
namespace PluginSettings
{
// Options that name the file and say how it is saved. Any thread.
juce::PropertiesFile::Options options();

// The settings file. Linux: "Tessaline/pluginsettings.dat" under $XDG_CONFIG_HOME (an absolute
// path; otherwise ~/.config), out of sight of the home folder's listing. Elsewhere: where the
// options put it (Windows: %APPDATA%\Tessaline\pluginsettings.dat). Any thread.
juce::File file();

// An XDG base folder: the variable's value when it is an absolute path (the XDG rules ignore any
// other), else the fallback below the home folder. Any thread.
juce::File xdgFolder(const char* variable, const char* fallbackBelowHome);

// The key of the instrument search path: the plug-in code read as a big-endian 32-bit
// number, in decimal, followed by ".instruments".
juce::String instrumentFolderKey();

inline const char* const missingFolderKey = "missing folder";
inline const char* const loadInstrumentKey = "load instrument";
// The most bytes the cache of imported instruments keeps (ImportCache::defaultBoundBytes unless
// the file says otherwise).
inline const char* const importCacheBytesKey = "import cache bytes";
}  // namespace PluginSettings
