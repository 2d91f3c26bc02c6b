// The instrument library of a processor: the list of instrument files, load requests and the
// loader thread's jobs.

#include "CTLN.h"

#include "CTLNState.h"
#include "FileText.h"
#include "InstrumentFolder.h"
#include "PluginSettings.h"

namespace
{
// How long the loading overlay waits before it covers the window: quick loads never show it.
constexpr int loadingOverlayDelayMs = 1000;

// How often a loader job that waits for the message thread checks whether the processor is
// going away.
constexpr int waitSliceMs = 20;
}  // namespace

void CTLN::scanInstrumentFolder(const juce::String& searchPath)
{
    instrumentFiles.clear();
    instrumentNames.clear();
    auto current = currentInstrument();
    current.index = -1;
    setCurrentInstrument(current);
    instrumentFolder = searchPath;

    for (const auto& folder : InstrumentFolder::foldersOf(searchPath))
        for (const auto& entry : juce::RangedDirectoryIterator(folder, true, "*.qse", juce::File::findFiles,
                                                               juce::File::FollowSymlinks::noCycles))
            instrumentFiles.add(entry.getFile().getFullPathName());
    instrumentFiles.sortNatural();

    for (int i = 0; i < instrumentFiles.size();)
    {
        const auto path = instrumentFiles[i].toStdString();
        std::string company;
        engine.readInstrumentHeader(path, true, company);
        vendorName = FileText::toString(company);
        // An empty company marks a file that is not a usable instrument (or not one at all).
        if (company.empty())
        {
            instrumentFiles.remove(i);
            continue;
        }
        std::string name;
        engine.readInstrumentHeader(path, false, name);
        // Every program a host shows needs a name: a nameless instrument goes by its file's.
        const auto shownName =
            name.empty() ? juce::File(instrumentFiles[i]).getFileNameWithoutExtension() : FileText::toString(name);
        instrumentNames.set(instrumentFiles[i], shownName);
        ++i;
    }

    if (instrumentFiles.isEmpty())
        return;
    loadInstrument(0, {}, {}, false);
    settings->setValue(PluginSettings::instrumentFolderKey(), searchPath);
    settings->saveIfNeeded();
}

void CTLN::loadInstrument(int index, const juce::String& path, const juce::MemoryBlock& stateData, bool restoreState)
{
    if (!juce::MessageManager::existsAndIsCurrentThread())
    {
        postToMessageThread([index, path, stateData, restoreState](CTLN& processor)
                            { processor.loadInstrument(index, path, stateData, restoreState); });
        return;
    }
    requestLoad(index, path, stateData, restoreState, 0);
}

void CTLN::requestLoad(int index, juce::String path, const juce::MemoryBlock& stateData, bool restoreState, int restore)
{
    if (!juce::MessageManager::existsAndIsCurrentThread())
    {
        postToMessageThread([=](CTLN& processor)
                            { processor.requestLoad(index, path, stateData, restoreState, restore); });
        return;
    }

    if (!juce::isPositiveAndBelow(index, instrumentFiles.size()) || path.isNotEmpty())
    {
        const int listed = instrumentFiles.indexOf(path, true);
        if (listed >= 0)
            index = listed;
    }
    else
    {
        path = instrumentFiles[index];
    }

    if (path.isNotEmpty() && path != requestedInstrumentPath)
    {
        std::string ignoredName;
        const auto colour =
            juce::Colour((juce::uint32)engine.readInstrumentHeader(path.toStdString(), false, ignoredName));

        loadInProgress = true;
        requestedInstrumentPath = path;
        const int request = ++latestLoadRequest;

        if (auto* editor = openEditor.load())
        {
            editor->setLoadingColour(colour);
            editor->showLoading(loadingOverlayDelayMs);
        }

        // Only jobs that have not started go; a running one finishes and the new one follows it.
        // Nothing waits for it here: this thread may be the one the job is waiting for.
        loaderPool.removeAllJobs(false, 0);
        {
            // A newer request supersedes a restore still on its way.
            const juce::ScopedLock lock(restoreLock);
            if (pendingRestoreId != restore)
            {
                pendingRestore.reset();
                pendingRestoreId = 0;
            }
        }
        loaderPool.addJob([this, path, index, stateData, request, restore]
                          { runLoadJob(path, index, stateData, request, restore); });
    }
    else if (restoreState && stateData.getSize() > 0)
    {
        loaderPool.addJob([this, path, stateData, restore] { runStateJob(path, stateData, restore); });
    }
}

void CTLN::runLoadJob(const juce::String& path, int index, const juce::MemoryBlock& stateData, int request, int restore)
{
    postToMessageThread([](CTLN& processor) { processor.dialogs->setWaitCursor(true); });

    beginEngineWork();
    pendingLoadWarning.clear();
    const bool loaded = engine.loadFile(path.toStdString());
    loadSucceeded = loaded;
    if (loaded)
    {
        setCurrentInstrument({path, index, pendingLoadWarning});
        applyInstrumentState(stateData);
    }
    endEngineWork();

    postToMessageThread([](CTLN& processor) { processor.dialogs->setWaitCursor(false); });
    finishRestore(restore);
    // A newer request has its own job queued behind this one: the loading goes on until it ends.
    if (latestLoadRequest.load() == request)
        loadInProgress = false;

    if (openEditor.load() != nullptr)
        callOnMessageThread([this] { loadFinished(); });
}

void CTLN::runStateJob(const juce::String& path, const juce::MemoryBlock& stateData, int restore)
{
    beginEngineWork();
    // The settings belong to the instrument they were saved with; when its load failed, the
    // engine holds another one and they are dropped.
    if (currentInstrument().path == path)
        applyInstrumentState(stateData);
    endEngineWork();
    finishRestore(restore);
}

void CTLN::applyInstrumentState(const juce::MemoryBlock& stateData)
{
    if (stateData.getSize() > 0)
        CTLNState::apply(engine, stateData);
}

void CTLN::beginEngineWork()
{
    const juce::ScopedLock lock(getCallbackLock());
    // No block renders and no other job runs here: the engine can be read as a whole.
    applyPendingSettings();
    settledState = CTLNState::save(currentInstrument().path, engine);
    settledColour = engine.settings().colour;
    suspendProcessing(true);
    engine.setSuspended(true);
}

void CTLN::endEngineWork()
{
    const juce::ScopedLock lock(getCallbackLock());
    engine.setSuspended(false);
    // What arrived while the job held the engine: host parameter values and a new sample rate.
    applyPendingSettings();
    const float rate = hostSampleRate.load();
    if (rate > 0.0f && rate != engine.sampleRate())
        engine.setSampleRate(rate);
    suspendProcessing(false);
}

void CTLN::finishRestore(int restore)
{
    if (restore == 0)
        return;
    const juce::ScopedLock lock(restoreLock);
    if (pendingRestoreId == restore)
    {
        pendingRestore.reset();
        pendingRestoreId = 0;
    }
}

bool CTLN::callOnMessageThread(std::function<void()> call)
{
    auto done = std::make_shared<juce::WaitableEvent>(true);
    postToMessageThread(
        [call = std::move(call), done](CTLN& processor)
        {
            if (!processor.goingAway)
                call();
            done->signal();
        });
    // Never an unbounded wait: destruction on the message thread must not wait for a job that
    // waits for the message thread.
    while (!done->wait(waitSliceMs))
        if (goingAway)
            return false;
    return true;
}

void CTLN::postToMessageThread(std::function<void(CTLN&)> call)
{
    juce::MessageManager::callAsync(
        [processor = self, call = std::move(call)]
        {
            if (auto* alive = processor.get())
                call(*alive);
        });
}
