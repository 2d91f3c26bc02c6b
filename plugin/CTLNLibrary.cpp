// The instrument library of a processor: the list of instrument files, load requests and the
// loader thread's jobs.

#include "CTLN.h"

#include "CTLNState.h"
#include "FileText.h"
#include "InstrumentFolder.h"
#include "InstrumentSource.h"
#include "PluginSettings.h"
#include "SourceImport.h"

namespace
{
// How long the loading overlay waits before it covers the window: quick loads never show it.
constexpr int loadingOverlayDelayMs = 1000;

// The part of the overlay's bar an import fills before the engine loads what it made.
constexpr float importShareOfProgress = 0.9f;

// What an import could not carry over, for the information view: the first few items and how
// many more there are.
juce::String importWarningText(const juce::StringArray& warnings)
{
    constexpr int shown = 5;
    auto text = warnings.joinIntoString("\n", 0, shown);
    if (warnings.size() > shown)
        text << "\n(" << (warnings.size() - shown) << " more)";
    return text;
}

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

    juce::StringArray found;
    for (const auto& folder : InstrumentFolder::foldersOf(searchPath))
        for (const auto& entry :
             juce::RangedDirectoryIterator(folder, true, InstrumentSource::filePattern(), juce::File::findFiles,
                                           juce::File::FollowSymlinks::noCycles))
            found.add(entry.getFile().getFullPathName());

    for (const auto& path : found)
    {
        const juce::File file(path);
        switch (InstrumentSource::kindOfFile(file).value_or(InstrumentSource::Kind::instrument))
        {
            case InstrumentSource::Kind::instrument:
            {
                std::string company;
                engine.readInstrumentHeader(path.toStdString(), true, company);
                // An empty company marks a file that is not a usable instrument (or not one at all).
                if (company.empty())
                    break;
                vendorName = FileText::toString(company);
                std::string name;
                engine.readInstrumentHeader(path.toStdString(), false, name);
                // Every program a host shows needs a name: a nameless instrument goes by its file's.
                instrumentFiles.add(path);
                instrumentNames.set(path, name.empty() ? file.getFileNameWithoutExtension() : FileText::toString(name));
                break;
            }
            case InstrumentSource::Kind::sfz:
                // An SFZ file is one instrument named after its file; whether it imports shows
                // when it loads.
                instrumentFiles.add(path);
                instrumentNames.set(path, file.getFileNameWithoutExtension());
                break;
            case InstrumentSource::Kind::soundFont:
            {
                // Every preset of a bank, from its header chunks: the samples are not read here.
                std::vector<SourceImport::PresetName> presets;
                std::string error;
                if (!SourceImport::listPresets(FileText::pathOf(file), presets, error))
                    break;
                for (const auto& preset : presets)
                {
                    const auto key = InstrumentSource::keyOf(path, preset.bank, preset.program);
                    instrumentFiles.add(key);
                    instrumentNames.set(key, preset.name.empty() ? "Preset " + juce::String(preset.bank) + ":"
                                                                       + juce::String(preset.program)
                                                                 : FileText::toString(preset.name));
                }
                break;
            }
        }
    }
    // Banks' presets follow their bank's path, by bank and program in natural order.
    instrumentFiles.sortNatural();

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

    // A project names the file it was saved with. When that has gone, a file of the same name in
    // the instrument folder stands in for it; with none, what plays goes on playing, and the
    // restore stays pending so that the project, saved again, still names its own file. The
    // information view says which.
    if (restore != 0 && path.isNotEmpty() && !findStandIn(path))
        return;
    // A bank opened as a file plays its first preset, the one the list would name.
    path = InstrumentSource::firstPresetKey(path);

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
        // An instrument of our own tells its colour from its head; an import has none yet.
        std::string ignoredName;
        const auto colour =
            InstrumentSource::fromKey(path).isImported()
                ? juce::Colour()
                : juce::Colour((juce::uint32)engine.readInstrumentHeader(path.toStdString(), false, ignoredName));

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

bool CTLN::findStandIn(juce::String& path)
{
    auto source = InstrumentSource::fromKey(path);
    const juce::File named(source.file);
    if (named.existsAsFile())
        return true;
    const auto found = findInSearchPath(instrumentFolder, named.getFileName());
    if (found.isEmpty())
    {
        libraryNotice = "Missing: " + source.file + "\nThe instrument that was playing plays on.";
        return false;
    }
    libraryNotice = found + " stands in for " + source.file + ", which is missing.";
    source.file = found;
    path = source.key();
    return true;
}

void CTLN::runLoadJob(const juce::String& path, int index, const juce::MemoryBlock& stateData, int request, int restore)
{
    postToMessageThread([](CTLN& processor) { processor.dialogs->setWaitCursor(true); });

    // An SFZ file or a SoundFont preset is imported (or taken from the cache) before the engine
    // is held: the instrument that plays goes on playing meanwhile, and a failed import changes
    // nothing.
    ImportCache::Entry imported;
    const bool importedOk = importSource(path, imported);
    bool loaded = false;
    if (importedOk)
    {
        beginEngineWork();
        pendingLoadWarning.clear();
        loaded = engine.loadFile(
            (imported.instrument == juce::File() ? path : imported.instrument.getFullPathName()).toStdString());
        if (loaded)
        {
            auto warning = pendingLoadWarning;
            if (!imported.warnings.isEmpty())
                warning << (warning.isEmpty() ? "" : "\n") << importWarningText(imported.warnings);
            setCurrentInstrument({path, index, warning, memoryText(engine.memoryUse())});
            applyInstrumentState(stateData);
        }
        endEngineWork();
        // The engine holds what it needs of an import that the cache could not keep.
        if (imported.temporary)
            imported.instrument.deleteFile();
    }
    loadSucceeded = loaded;
    progressStart = 0.0f;
    progressSpan = 1.0f;

    postToMessageThread([](CTLN& processor) { processor.dialogs->setWaitCursor(false); });
    finishRestore(restore);
    // A newer request has its own job queued behind this one: the loading goes on until it ends.
    if (latestLoadRequest.load() == request)
        loadInProgress = false;

    if (openEditor.load() != nullptr)
        callOnMessageThread([this] { loadFinished(); });
}

bool CTLN::importSource(const juce::String& path, ImportCache::Entry& imported)
{
    loadFailure.clear();
    const auto source = InstrumentSource::fromKey(path);
    if (!source.isImported())
        return true;
    // The import fills most of the bar; the engine's load of what it made, the rest.
    progressStart = 0.0f;
    progressSpan = importShareOfProgress;
    const auto progress = [this](double fraction) { reportProgress(static_cast<float>(fraction)); };
    juce::String error;
    if (!importCache->instrumentFor(source, progress, imported, error))
    {
        loadFailure = error;
        return false;
    }
    // An entry that does not read as an instrument (damaged since it was made) is made again.
    std::string company;
    if (imported.fromCache)
        engine.readInstrumentHeader(imported.instrument.getFullPathName().toStdString(), true, company);
    if (imported.fromCache && company.empty())
    {
        importCache->discard(imported);
        if (!importCache->instrumentFor(source, progress, imported, error))
        {
            loadFailure = error;
            return false;
        }
    }
    progressStart = importShareOfProgress;
    progressSpan = 1.0f - importShareOfProgress;
    return true;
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
