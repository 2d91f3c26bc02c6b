#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The window's two popup menus: every instrument of the processor's list, and the groups of the
// instrument that plays. Item ids are list positions plus one, so 0 stays "dismissed".
namespace BrowserMenus
{
// The folder a listed file belongs to: the text before its last separator; the separator alone
// for a file right at the root; the whole path when it has no separator. Any thread.
juce::String folderOf(const juce::String& path);

// The title of a folder's submenu: its last component without the extension, so that a folder
// named "Pads.old" shows as "Pads". Any thread.
juce::String folderTitle(const juce::String& folder);

// One item per file, in list order, showing the instrument's name (empty when the names hold
// none) and ticked when the file is the current one. Flat when every file lies in one folder;
// otherwise one submenu per folder, in the order in which the folders first appear in the list.
// A SoundFont bank's presets form a submenu named after the bank (ticked when it holds the
// current one), among the files of the bank's folder.
// Any thread (a menu is only data until it is shown).
juce::PopupMenu instrumentMenu(const juce::StringArray& files, const juce::HashMap<juce::String, juce::String>& names,
                               const juce::String& currentPath);

// One item per group, in order, the current one (an index, -1 for none) ticked. Any thread.
juce::PopupMenu groupMenu(const juce::StringArray& groupNames, int currentIndex);
}  // namespace BrowserMenus
