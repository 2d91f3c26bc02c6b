/*
 * Derives instrument folders from the running module's path and chooses between them. The path is
 * first reduced to the bundle that holds the binary, by cutting text only, and the default folder
 * is named after the result; choose then looks at the disk to weigh it against the stored and
 * shared folders. Separately, foldersOf splits a search path into the folders to scan.
 */
#include "InstrumentFolder.h"

#include "PluginSettings.h"
#include "platform/QPlatform.h"

namespace InstrumentFolder
{
namespace
{
const juce::String separator(juce::File::getSeparatorString());

juce::String folderOf(const juce::String& path)
{
    // Text without a separator, the empty path included, comes back whole.
    return path.upToLastOccurrenceOf(separator, false, false);
}

juce::String nameOf(const juce::String& path)
{
    return path.fromLastOccurrenceOf(separator, false, false);
}
}  // namespace

juce::String moduleFileFor(const juce::String& binaryPath)
{
    // "/a/X.vst3/Contents/arch/X.so" gives "/a/X.vst3/Contents/arch", "/a/X.vst3/Contents" and
    // "/a/X.vst3".
    const auto archFolder = folderOf(binaryPath);
    const auto contents = folderOf(archFolder);
    const auto vst3Bundle = folderOf(contents);

    if (nameOf(contents) == "Contents" && nameOf(vst3Bundle).endsWithIgnoreCase(".vst3"))
        return vst3Bundle;

    if (nameOf(archFolder).endsWithIgnoreCase(".lv2"))
        return archFolder;

    return binaryPath;
}

namespace
{
juce::String moduleFileForThisModule()
{
    return moduleFileFor(juce::String::fromUTF8(QPlatform::modulePath().c_str()));
}
}  // namespace

juce::String defaultFor(const juce::String& moduleFile)
{
    // "/a/X.vst3" becomes "/a/X.instruments"; only the last extension is dropped.
    const auto name = nameOf(moduleFile);
    const auto baseName = name.containsChar('.') ? name.upToLastOccurrenceOf(".", false, false) : name;
    return folderOf(moduleFile) + separator + baseName + ".instruments";
}

juce::String defaultForThisModule()
{
    return defaultFor(moduleFileForThisModule());
}

juce::String sharedFolder()
{
#if JUCE_LINUX || JUCE_BSD
    return PluginSettings::xdgFolder("XDG_DATA_HOME", ".local/share")
        .getChildFile("Tessaline")
        .getChildFile("Instruments")
        .getFullPathName();
#else
    return {};
#endif
}

juce::String choose(const juce::String& besideModule, const juce::String& stored, const juce::String& shared)
{
    // The absolute-path test comes first because a juce::File must not be built from a relative
    // path.
    const auto isFolder = [](const juce::String& path)
    { return juce::File::isAbsolutePath(path) && juce::File(path).isDirectory(); };

    if (shared.isNotEmpty() && isFolder(besideModule))
        return besideModule;
    if (juce::File::isAbsolutePath(stored) && juce::File(stored).exists())
        return stored;
    return shared.isNotEmpty() ? shared : besideModule;
}

juce::File folderOfThisModule()
{
    const auto module = moduleFileForThisModule();
    return juce::File::isAbsolutePath(module) ? juce::File(module).getParentDirectory() : juce::File();
}

juce::Array<juce::File> foldersOf(const juce::String& searchPath)
{
    juce::StringArray entries;
    // A ";" inside double quotes does not split. The tokens keep their quotes until unquoted()
    // below, and trimming first puts those quotes at the very ends.
    entries.addTokens(searchPath, ";", "\"");
    entries.trim();
    entries.removeEmptyStrings();

    juce::Array<juce::File> folders;
    for (const auto& entry : entries)
        if (const auto path = entry.unquoted(); juce::File::isAbsolutePath(path))
            folders.add(juce::File(path));
    return folders;
}
}  // namespace InstrumentFolder
