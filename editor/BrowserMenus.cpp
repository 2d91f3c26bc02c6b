#include "BrowserMenus.h"

#include "InstrumentSource.h"

#include <unordered_map>
#include <vector>

namespace BrowserMenus
{
namespace
{
const juce::String separator(juce::File::getSeparatorString());
}  // namespace

juce::String folderOf(const juce::String& path)
{
    const int last = path.lastIndexOf(separator);
    if (last < 0)
        return path;
    if (last == 0)
        return separator;
    return path.substring(0, last);
}

juce::String folderTitle(const juce::String& folder)
{
    const auto name = folder.fromLastOccurrenceOf(separator, false, false);
    return name.containsChar('.') ? name.upToLastOccurrenceOf(".", false, false) : name;
}

juce::PopupMenu instrumentMenu(const juce::StringArray& files, const juce::HashMap<juce::String, juce::String>& names,
                               const juce::String& currentPath)
{
    // The folders in the order of their first file, each with the list positions of its files; a
    // bank's presets belong to the bank's folder. Folders are told apart exactly, case included.
    std::vector<std::pair<juce::String, std::vector<int>>> folders;
    std::unordered_map<juce::String, size_t> folderPlaces;
    std::vector<InstrumentSource> sources;
    sources.reserve(static_cast<size_t>(files.size()));
    for (int i = 0; i < files.size(); ++i)
    {
        sources.push_back(InstrumentSource::fromKey(files[i]));
        const auto [place, isNew] = folderPlaces.try_emplace(folderOf(sources.back().file), folders.size());
        if (isNew)
            folders.emplace_back(place->first, std::vector<int>());
        folders[place->second].second.push_back(i);
    }

    // An item's id is its file's own position, so two files whose paths differ only in case
    // still load each its own.
    const auto addInstrument = [&](juce::PopupMenu& menu, int position)
    {
        const auto& path = files[position];
        menu.addItem(position + 1, names[path], true, path == currentPath);
    };
    // A folder's files in list order; a bank's presets (which follow each other in the list) as a
    // submenu named after the bank, where its first preset stands.
    const auto addFolder = [&](juce::PopupMenu& menu, const std::vector<int>& positions)
    {
        for (size_t i = 0; i < positions.size();)
        {
            const auto& source = sources[static_cast<size_t>(positions[i])];
            if (source.bank < 0)
            {
                addInstrument(menu, positions[i++]);
                continue;
            }
            juce::PopupMenu presets;
            bool holdsCurrent = false;
            for (; i < positions.size() && sources[static_cast<size_t>(positions[i])].file == source.file; ++i)
            {
                addInstrument(presets, positions[i]);
                holdsCurrent = holdsCurrent || files[positions[i]] == currentPath;
            }
            menu.addSubMenu(juce::File(source.file).getFileNameWithoutExtension(), presets, true, nullptr,
                            holdsCurrent);
        }
    };

    juce::PopupMenu menu;
    if (folders.size() == 1)
    {
        addFolder(menu, folders.front().second);
        return menu;
    }
    for (const auto& [folder, positions] : folders)
    {
        juce::PopupMenu submenu;
        addFolder(submenu, positions);
        menu.addSubMenu(folderTitle(folder), submenu, true);
    }
    return menu;
}

juce::PopupMenu groupMenu(const juce::StringArray& groupNames, int currentIndex)
{
    juce::PopupMenu menu;
    for (int i = 0; i < groupNames.size(); ++i)
        menu.addItem(i + 1, groupNames[i], true, i == currentIndex);
    return menu;
}
}  // namespace BrowserMenus
