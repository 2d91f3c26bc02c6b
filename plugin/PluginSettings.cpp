#include "PluginSettings.h"

namespace PluginSettings
{
juce::PropertiesFile::Options options()
{
    juce::PropertiesFile::Options o;
    o.applicationName = "pluginsettings";
    o.filenameSuffix = "dat";
    o.folderName = "Tessaline";
    o.osxLibrarySubFolder = "Application Support";
    o.commonToAllUsers = false;
    o.ignoreCaseOfKeyNames = true;
    o.doNotSave = false;
    o.millisecondsBeforeSaving = 3000;
    o.storageFormat = juce::PropertiesFile::storeAsBinary;
    o.processLock = nullptr;
    return o;
}

juce::String instrumentFolderKey()
{
    // JucePlugin_PluginCode is the build's four-character plug-in code, first character in the
    // most significant byte ("626P" = 0x36323650).
    return juce::String(static_cast<juce::uint32>(JucePlugin_PluginCode)) + ".instruments";
}
}  // namespace PluginSettings
