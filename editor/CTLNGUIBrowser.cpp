// The window's ways of choosing what plays: the instrument and group menus, the previous and
// next buttons, the file choosers and the folder chooser of the no-instruments view. Nothing
// here waits for the user: the processor's dialogs answer later, on the message thread.

#include "BrowserMenus.h"
#include "CTLN.h"
#include "CTLNGUI.h"
#include "FileText.h"
#include "InstrumentFolder.h"
#include "InstrumentSource.h"
#include "PluginSettings.h"

namespace
{
// Every kind the list holds: instruments of our own, SFZ files and SoundFont banks.
const juce::String instrumentPattern = InstrumentSource::filePattern();

// Runs the call with the engine, unless a load is replacing its groups just now (the call is
// then skipped and the answer is false). The callback lock keeps the audio thread's group
// triggers away meanwhile.
template <typename Call>
bool withSettledEngine(CTLN& processor, Call&& call)
{
    const juce::ScopedLock lock(processor.getCallbackLock());
    if (processor.isSuspended() || processor.engine.isSuspended())
        return false;
    call(processor.engine);
    return true;
}

// The processor, for answers that may come after the window has closed: the user's choice of a
// file or folder still counts then, as long as the processor lives.
using ProcessorReference = juce::WeakReference<CTLN>;
}  // namespace

void CTLNGUI::showInstrumentMenu()
{
    const auto menu = BrowserMenus::instrumentMenu(audioProcessor.instrumentFiles, audioProcessor.instrumentNames,
                                                   audioProcessor.currentInstrument().path);
    audioProcessor.getDialogs().showMenu(menu, *this,
                                         [window = juce::Component::SafePointer<CTLNGUI>(this)](int result)
                                         {
                                             if (window != nullptr && result != 0)
                                                 window->audioProcessor.loadInstrument(result - 1, {}, {}, false);
                                         });
}

void CTLNGUI::showGroupMenu()
{
    juce::StringArray names;
    int current = -1;
    const bool settled = withSettledEngine(audioProcessor,
                                           [&](QInstrument& engine)
                                           {
                                               for (int i = 0; i < engine.groupCount(); ++i)
                                                   names.add(FileText::toString(engine.groupAt(i)->name));
                                               current = engine.currentGroupIndex();
                                           });
    // During a load the groups are not yet there to be listed.
    if (!settled)
        return;
    audioProcessor.getDialogs().showMenu(BrowserMenus::groupMenu(names, current), *this,
                                         [window = juce::Component::SafePointer<CTLNGUI>(this)](int result)
                                         {
                                             if (window != nullptr && result != 0)
                                                 window->selectGroup(result - 1);
                                         });
}

void CTLNGUI::selectGroup(int index)
{
    withSettledEngine(audioProcessor,
                      [index](QInstrument& engine)
                      {
                          auto* group = engine.groupAt(index);
                          if (group == nullptr)
                              return;
                          // The others go quietly; the one notice comes with the chosen group,
                          // and through the processor it refreshes the panel.
                          engine.deactivateAllGroups();
                          engine.activateGroup(group);
                          engine.setCurrentGroup(index);
                      });
}

void CTLNGUI::stepInstrument(int step)
{
    // Past either end of the list the processor starts no load: no wrapping around.
    audioProcessor.loadInstrument(audioProcessor.currentInstrument().index + step, {}, {}, false);
}

void CTLNGUI::stepGroup(int step)
{
    int current = -1;
    if (!withSettledEngine(audioProcessor, [&](QInstrument& engine) { current = engine.currentGroupIndex(); }))
        return;
    // Past either end selectGroup finds no group: no wrapping around. Without a current group
    // (-1) the next one is the first and the previous one none.
    selectGroup(current + step);
}

void CTLNGUI::showLoadInstrumentChooser()
{
    audioProcessor.getDialogs().chooseFile(
        "Load Instrument", InstrumentFolder::folderOfThisModule(), instrumentPattern,
        [processor = ProcessorReference(&audioProcessor)](bool confirmed, const juce::File& file)
        {
            if (processor != nullptr && confirmed)
                processor->loadInstrument(-1, file.getFullPathName(), {}, false);
        });
}

void CTLNGUI::showOpenInstrumentChooser()
{
    // The folder of the last file opened here, in this window or an earlier one, in this session
    // or an earlier one. The settings are a file on disk that anything could have written: a
    // value that is no absolute path names no folder.
    const auto stored = audioProcessor.settings->getValue(PluginSettings::loadInstrumentKey, {});
    const auto start = juce::File::isAbsolutePath(stored) ? juce::File(stored) : InstrumentFolder::folderOfThisModule();

    audioProcessor.getDialogs().chooseFile(
        "Open Instrument", start, instrumentPattern,
        [processor = ProcessorReference(&audioProcessor)](bool confirmed, const juce::File& file)
        {
            const auto path = file.getFullPathName();
            if (processor == nullptr || !confirmed || path.isEmpty())
                return;
            processor->loadInstrument(-1, path, {}, false);
            processor->settings->setValue(PluginSettings::loadInstrumentKey,
                                          file.getParentDirectory().getFullPathName());
        });
}

void CTLNGUI::locateInstrumentFolder()
{
    audioProcessor.getDialogs().chooseFolder(
        "Locate instrument folder", juce::File::getSpecialLocation(juce::File::userHomeDirectory), "*",
        [processor = ProcessorReference(&audioProcessor)](bool confirmed, const juce::File& folder)
        {
            // The window shows the result only once the first instrument has loaded.
            const auto path = folder.getFullPathName();
            if (processor != nullptr && confirmed && path.isNotEmpty() && folder.exists())
                processor->scanInstrumentFolder(path);
        });
}

bool CTLNGUI::isInterestedInFileDrag(const juce::StringArray& files)
{
    // Anything dropped is answered: what cannot be opened is refused with a note.
    return !files.isEmpty();
}

void CTLNGUI::fileDragEnter(const juce::StringArray&, int, int)
{
    dropHovering = true;
    repaint();
}

void CTLNGUI::fileDragExit(const juce::StringArray&)
{
    dropHovering = false;
    repaint();
}

void CTLNGUI::filesDropped(const juce::StringArray& files, int, int)
{
    dropHovering = false;
    repaint();
    const juce::File dropped(files[0]);
    if (files.size() == 1 && dropped.isDirectory())
    {
        // A folder may become the instrument folder, if the user agrees.
        audioProcessor.getDialogs().askYesNo(
            audioProcessor.pluginName, "Use " + dropped.getFullPathName() + " as the instrument folder?", "Use Folder",
            [processor = ProcessorReference(&audioProcessor), dropped](bool agreed)
            {
                if (processor != nullptr && agreed && dropped.isDirectory())
                    processor->scanInstrumentFolder(dropped.getFullPathName());
            });
        return;
    }
    if (files.size() == 1 && dropped.existsAsFile() && InstrumentSource::kindOfFile(dropped))
    {
        audioProcessor.loadInstrument(-1, dropped.getFullPathName(), {}, false);
        return;
    }
    audioProcessor.libraryNotice = (files.size() == 1 ? "Not an instrument: " + dropped.getFileName()
                                                      : juce::String(files.size()) + " files dropped at once")
                                   + "\nA .qse, .sfz, .sf2 or .sf3 file, or a folder of them, can be dropped here.";
    audioProcessor.showInfo();
}
