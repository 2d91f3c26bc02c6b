#pragma once

#include <juce_core/juce_core.h>

// Where a plug-in instance looks for instruments when the settings name no folder.
namespace InstrumentFolder
{
// The file that stands for the module when the folder beside it is chosen: a plug-in binary
// that sits inside a bundle ("X.vst3/Contents/<arch>/X.so", "X.lv2/X.so") stands for its
// bundle, so the instruments live beside the bundle and not inside it. Any thread.
juce::String moduleFileFor(const juce::String& binaryPath);

// The module's folder, a separator, the module's name without its extension and
// ".instruments". An unknown module ("") gives a separator followed by ".instruments",
// a folder that normally does not exist. Any thread.
juce::String defaultFor(const juce::String& moduleFile);

// The default folder of the running plug-in, standalone program or test. Any thread.
juce::String defaultForThisModule();

// Linux: the folder that every format and copy shares, "Tessaline/Instruments" under
// $XDG_DATA_HOME (an absolute path; otherwise ~/.local/share). Elsewhere: none (""). Any thread.
juce::String sharedFolder();

// The folder an instance starts with, from the folder beside its module, the folder the
// settings name ("" for none) and the shared folder ("" for none). With a shared folder (Linux):
// the folder beside the module when it exists, so that a copy with instruments of its own keeps
// them whichever copy ran first; else the stored folder when it exists; else the shared folder.
// Without one: the stored folder when it exists, else the folder beside the module. Any thread.
juce::String choose(const juce::String& besideModule, const juce::String& stored, const juce::String& shared);

// The folder that holds the running module (a plug-in inside a bundle: the folder that holds the
// bundle), where the window's file choosers start. An unknown module gives no folder. Any thread.
juce::File folderOfThisModule();

// The folders of a search path: separated by ";", each possibly in double quotes, trimmed,
// empty entries dropped. Entries that are not absolute paths name no folder and are left
// out. Any thread.
juce::Array<juce::File> foldersOf(const juce::String& searchPath);
}  // namespace InstrumentFolder
