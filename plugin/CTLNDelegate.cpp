// The engine's callbacks into the processor: progress, change notices and missing samples,
// carried to the message thread; the end of a load and the information view.

#include "CTLN.h"
#include "FileText.h"
#include "NamePattern.h"

#include "InstrumentFolder.h"
#include "PluginSettings.h"

namespace
{
constexpr int loaderWaitSliceMs = 20;

// Stored sample names use '\' and the engine hands over native paths: either separates folders.
int lastSeparatorIn(const juce::String& path)
{
    return path.lastIndexOfAnyOf("\\/");
}
}  // namespace

bool CTLN::loadProgress(float fraction, const std::string&, const std::string&)
{
    // Destruction cancels a load at its next zone instead of waiting for the whole file.
    if (goingAway)
        return false;
    reportProgress(progressStart.load() + fraction * progressSpan.load());
    return true;
}

void CTLN::reportProgress(float fraction)
{
    if (openEditor.load() == nullptr)
        return;

    latestProgress.store(fraction);
    // One delivery at a time: it shows the latest fraction when it runs.
    if (!progressPosted.exchange(true))
        postToMessageThread(
            [](CTLN& processor)
            {
                // Cleared before the fraction is read, so a fraction stored after this read
                // posts a delivery of its own.
                processor.progressPosted.store(false);
                // The editor that was open when this was posted may have gone meanwhile.
                if (auto* editor = processor.openEditor.load())
                    editor->setLoadingProgress(processor.latestProgress.load());
            });
}

bool CTLN::unusedQuery()
{
    return true;
}

void CTLN::groupsChanged()
{
    refreshEditor();
}

void CTLN::settingsChanged()
{
    refreshEditor();
}

void CTLN::unusedNotice()
{
}

void CTLN::loadWarning(const std::string& text)
{
    // Kept for the information view once the load has ended (runLoadJob).
    pendingLoadWarning = FileText::toString(text);  // it quotes the file: names, sample paths
}

void CTLN::LocateRequest::answer(const juce::String& found)
{
    if (answered.wait(0))
        return;
    locatePath = found;
    answered.signal();
}

void CTLN::locateSample(const std::string& path, char* answer)
{
    answer[0] = '\0';
    if (goingAway)
        return;

    // The path comes from the instrument file: the framework takes it only in UTF-8's shortest form.
    auto request = std::make_shared<LocateRequest>(FileText::toString(path));
    postToMessageThread(
        [request](CTLN& processor)
        {
            if (processor.goingAway)
                request->answer({});
            else
                processor.locateSampleFile(request);
        });
    // The user may take a while to answer a folder chooser; the processor may be destroyed
    // meanwhile, and then nobody answers.
    while (!request->answered.wait(loaderWaitSliceMs))
        if (goingAway)
            return;

    // A path that does not fit the engine's buffer is not cut into another path: it counts as
    // not found.
    const auto found = request->locatePath.toStdString();
    if (found.size() >= QSEDelegate::answerSize)
        return;
    std::copy(found.begin(), found.end(), answer);
    answer[found.size()] = '\0';
}

void CTLN::locateSampleFile(std::shared_ptr<LocateRequest> request)
{
    juce::String missing = settings->getValue(PluginSettings::missingFolderKey, {});
    juce::String path = request->locatePath;
#if JUCE_WINDOWS
    // A path written from the root with forward slashes is taken as being on drive C.
    if (path.startsWith("/"))
        path = "c:" + path;
    if (missing.isEmpty())
        missing = "c:";
#endif

    const int separator = lastSeparatorIn(path);
    const auto name = separator < 0 ? path : path.substring(separator + 1);
    const auto folder = separator < 0 ? path : path.substring(0, separator == 0 ? 1 : separator);

    // The sample's own folder first (the instrument may have moved without its samples), then
    // the folder the user chose last time.
    if (const auto found = findInSearchPath(folder, name); found.isNotEmpty())
        return request->answer(found);
    if (const auto found = findInSearchPath(missing, name); found.isNotEmpty())
        return request->answer(found);

    const auto start = juce::File::isAbsolutePath(missing) ? juce::File(missing) : juce::File();
    dialogs->chooseFolder("Locate Sample Folder for " + name, start, "*",
                          [processor = self, request, name](bool confirmed, const juce::File& chosen)
                          {
                              auto* alive = processor.get();
                              if (alive == nullptr || !confirmed)
                                  return request->answer({});
                              const auto folderPath = chosen.getFullPathName();
                              alive->settings->setValue(PluginSettings::missingFolderKey, folderPath);
                              request->answer(findInSearchPath(folderPath, name));
                          });
}

juce::String CTLN::findInSearchPath(const juce::String& searchPath, const juce::String& fileName)
{
    // Names are compared without regard to case: instruments made where file names ignore case
    // name their samples in any case. The name is a pattern from a stranger's file or state:
    // NamePattern matches it in time bounded by the two lengths, where the framework's wildcard
    // matcher backtracks without bound on a name full of '*'.
    for (const auto& folder : InstrumentFolder::foldersOf(searchPath))
        for (const auto& entry : juce::RangedDirectoryIterator(folder, true, "*", juce::File::findFiles,
                                                               juce::File::FollowSymlinks::noCycles))
            if (NamePattern::matches(entry.getFile().getFileName(), fileName))
                return entry.getFile().getFullPathName();
    return {};
}

void CTLN::loadFinished()
{
    const bool succeeded = loadSucceeded.load();
    if (auto* editor = openEditor.load())
    {
        editor->hideLoading();
        if (succeeded)
            editor->instrumentLoaded();
    }

    if (succeeded)
        updateHostDisplay(
            ChangeDetails().withLatencyChanged(true).withParameterInfoChanged(true).withProgramChanged(true));
    else
        dialogs->showMessage(pluginName, "Unable to load this instrument: " + requestedInstrumentPath
                                             + (loadFailure.isEmpty() ? juce::String() : "\n" + loadFailure));
}

juce::String CTLN::memoryText(const QInstrument::MemoryUse& use)
{
    const auto megabytes = [](uint64_t bytes) { return juce::String((double)bytes / (1024.0 * 1024.0), 1) + " MB"; };
    auto text = "Memory: " + megabytes(use.total()) + "\nSamples " + megabytes(use.sampleBytes) + ", voices "
                + megabytes(use.voiceBytes);
    if (use.streamBufferBytes != 0)
        text << "\nStream buffers " << megabytes(use.streamBufferBytes);
    return text;
}

juce::String CTLN::infoText() const
{
    // The engine and the player share one version number.
    constexpr double engineVersion = 2.84;
    const auto current = currentInstrument();
    const auto vendor = current.path.isNotEmpty() ? vendorName : juce::String("No instrument loaded");
    auto text = "Vendor: " + vendor + "\nEngine Version: " + juce::String(engineVersion, 2) + "\nPlayer Version: 2.84";
    if (current.memory.isNotEmpty())
        text << "\n" << current.memory;
    // A file that ends early still plays what it holds, and an import may carry over less than
    // its source held: the view says so, and what the library last had to tell.
    auto shown = current.loadWarning.isEmpty() ? text : text + "\n\n" + current.loadWarning;
    return libraryNotice.isEmpty() ? shown : shown + "\n\n" + libraryNotice;
}

void CTLN::showInfo()
{
    int32_t colour = 0;
    {
        const juce::ScopedLock lock(getCallbackLock());
        colour = isSuspended() ? settledColour : engine.settings().colour;
    }
    dialogs->showInfo(pluginName, infoText(), juce::Colour((juce::uint32)colour).withAlpha((juce::uint8)0xFF));
}
