/*
 * Decides where the settings file lies, how it is saved and under which key the instrument folder
 * is kept. file() builds on the names in options(), so both must be used together: on Linux the
 * options alone would lead JUCE to a different place.
 */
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
    // A change can wait three seconds before it reaches the disk, unless the caller saves at once
    // as scanInstrumentFolder does.
    o.millisecondsBeforeSaving = 3000;
    o.storageFormat = juce::PropertiesFile::storeAsBinary;
    o.processLock = nullptr;
    return o;
}

juce::File xdgFolder(const char* variable, const char* fallbackBelowHome)
{
    const auto value = juce::SystemStats::getEnvironmentVariable(variable, {});
    // An unset, empty or relative value fails this test and takes the fallback.
    if (value.startsWithChar('/'))
        return juce::File(value);
    return juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile(fallbackBelowHome);
}

juce::File file()
{
    const auto o = options();
#if JUCE_LINUX || JUCE_BSD
    return xdgFolder("XDG_CONFIG_HOME", ".config")
        .getChildFile(o.folderName)
        .getChildFile(o.applicationName + "." + o.filenameSuffix);
#else
    return o.getDefaultFile();
#endif
}

juce::String instrumentFolderKey()
{
    // JucePlugin_PluginCode is the build's four-character plug-in code, first character in the
    // most significant byte ("626P" = 0x36323650).
    return juce::String(static_cast<juce::uint32>(JucePlugin_PluginCode)) + ".instruments";
}
}  // namespace PluginSettings
