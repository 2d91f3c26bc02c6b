#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "CTLNDialogs.h"
#include "CTLNEditorFeed.h"
#include "CTLNEditorLink.h"
#include "ImportCache.h"
#include "instrument/QInstrument.h"
#include "platform/QSEDelegate.h"

#include <array>
#include <atomic>
#include <functional>
#include <memory>

// The audio processor a host talks to: one engine, sixteen stereo output buses, the instrument
// list, the settings file and the loader thread of one plug-in instance.
//
// Who may touch the engine: the audio thread while it renders a block, a loader job while it
// holds processing suspended, and any other thread only while it holds the framework's callback
// lock with processing not suspended. Loader jobs suspend and resume under that lock, so each of
// these excludes the others; nothing on the message thread ever waits for the loader.
class CTLN : public juce::AudioProcessor, public juce::ListBoxModel, public QSEDelegate
{
public:
    static constexpr int outputBusCount = 16;
    static constexpr int peakSlotCount = 34;  // 32 channels, then the loudest left and right
    static constexpr int parameterCount = 7;

    // message thread
    CTLN();
    ~CTLN() override;

    // juce::AudioProcessor
    const juce::String getName() const override;
    void prepareToPlay(double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    void reset() override;
    void setNonRealtime(bool isNonRealtime) noexcept override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram(int index) override;
    const juce::String getProgramName(int index) override;
    void changeProgramName(int index, const juce::String& newName) override;
    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

    // juce::ListBoxModel: rows are the instrument list
    int getNumRows() override;
    void paintListBoxItem(int row, juce::Graphics& g, int width, int height, bool selected) override;
    void listBoxItemDoubleClicked(int row, const juce::MouseEvent& event) override;

    // QSEDelegate (loader, message or audio thread, as the engine calls them)
    bool loadProgress(float fraction, const std::string& groupName, const std::string& sampleName) override;
    bool unusedQuery() override;
    void groupsChanged() override;
    void locateSample(const std::string& path, char* answer) override;
    void settingsChanged() override;
    void unusedNotice() override;
    void loadWarning(const std::string& text) override;

    // Message thread. Lists the instrument files below the folders of the search path (";"
    // between folders) and loads the first one; remembers the path when it found any.
    void scanInstrumentFolder(const juce::String& searchPath);

    // Message thread; from any other thread the request is handed to the message thread.
    // Queues the load of an instrument (by list index, or by path when one is given), dropping
    // queued loads that have not started. With restoreState, state data for the instrument
    // already requested is applied on its own.
    void loadInstrument(int index, const juce::String& path, const juce::MemoryBlock& stateData, bool restoreState);

    // Loader thread, inside a job's suspension (or any thread that has the engine to itself):
    // lays the part of a state blob after its path over the loaded instrument.
    void applyInstrumentState(const juce::MemoryBlock& stateData);

    // A missing sample's path on its way from the loader to the message thread, and the path
    // found for it on the way back ("" for none).
    struct LocateRequest
    {
        explicit LocateRequest(juce::String missingPath) : locatePath(std::move(missingPath)) {}
        void answer(const juce::String& found);

        juce::String locatePath;  // the message thread writes it once, before signalling
        juce::WaitableEvent answered{true};
    };

    // Message thread: finds the missing sample of a request, asking the user for its folder when
    // searching does not find it. Answers through the request, possibly only after the user has
    // closed the folder chooser.
    void locateSampleFile(std::shared_ptr<LocateRequest> request);

    // Any thread: the first file below any folder of the search path whose name matches the
    // pattern (case ignored), or "".
    static juce::String findInSearchPath(const juce::String& searchPath, const juce::String& fileName);

    // Message thread: ends a load while an editor is open, or reports a failed one.
    void loadFinished();

    // Message thread: the information view of the editor's info button, and its text.
    void showInfo();
    juce::String infoText() const;
    // Any thread: how the information view says what an instrument takes in memory.
    static juce::String memoryText(const QInstrument::MemoryUse& use);

    // Any thread: the running maximum of a peak slot, for the meters and tests.
    float peakLevel(int slot) const;

    // Any thread: the instrument that loaded last, its list index (-1 for none) and what its
    // load warned of (a file that ends early), or "".
    struct CurrentInstrument
    {
        juce::String path;
        int index = -1;
        juce::String loadWarning;
        juce::String memory;  // what it takes in memory, as the information view says it
    };
    CurrentInstrument currentInstrument() const;

    // Message thread: replaces the dialogs (a headless host answers them itself).
    void setDialogs(std::unique_ptr<CTLNDialogs> replacement);

    // Message thread: the editor announces itself, whether it is showing (only a showing editor
    // mirrors the host's MIDI), and its end. Nothing reaches an editor after it has closed.
    void editorOpened(CTLNEditorLink& editor);
    void editorShowing(CTLNEditorLink& editor, bool showing);
    void editorClosing(CTLNEditorLink& editor);

    // Any thread, the audio thread included (nothing here allocates, locks or posts): asks the
    // open editor to refresh its controls from the engine when it next looks.
    void refreshEditor();

    // Message thread: the dialogs, for the editor's own questions to the user.
    CTLNDialogs& getDialogs() { return *dialogs; }

    // Message thread, while the processor is built: a slot for a setting that a host parameter
    // drives.
    int registerEngineSetting(float* target);
    // Any thread: writes a setting that a host parameter drives. When another thread is using
    // the engine the value waits for the next block, job or state save, whichever comes first.
    void setEngineSetting(int slot, float value);

    QInstrument engine;
    juce::String vendorName;
    juce::String pluginName;
    juce::StringArray instrumentFiles;
    juce::HashMap<juce::String, juce::String> instrumentNames{101};
    // Written by the loader, inside a job's suspension, under currentInstrumentLock; other
    // threads read them through currentInstrument().
    juce::String currentInstrumentPath;
    int currentInstrumentIndex = -1;
    juce::String currentInstrumentWarning;
    juce::String currentInstrumentMemory;
    juce::String requestedInstrumentPath;  // message thread only
    // What the library last had to tell (a file that stood in for a missing one, a file that is
    // missing, a file that could not be opened), for the information view. Message thread only.
    juce::String libraryNotice;
    // Shared between the message thread, the loader thread and the editor: atomic so that a
    // reader on another thread always sees a whole value.
    std::atomic<bool> loadInProgress{false};
    std::atomic<bool> loadSucceeded{true};
    std::unique_ptr<juce::PropertiesFile> settings;
    // The look of every window of the module, made by the editor's code.
    std::unique_ptr<juce::LookAndFeel> lookAndFeel;
    juce::String instrumentFolder;
    // Raised by the audio thread, read and cleared by the meter feed on the message thread.
    std::array<std::atomic<float>, peakSlotCount> peakLevels{};
    // The host's MIDI and the refresh requests on their way to the open editor.
    CTLNEditorFeed editorFeed;

private:
    class MessageThreadRelay;

    static BusesProperties makeBusesProperties();

    // Message thread: loadInstrument, with the restore (if any) that the state data comes from.
    void requestLoad(int index, juce::String path, const juce::MemoryBlock& stateData, bool restoreState, int restore);
    // Loader thread: the start and end of a job's work on the engine.
    void beginEngineWork();
    void endEngineWork();
    void runLoadJob(const juce::String& path, int index, const juce::MemoryBlock& stateData, int request, int restore);
    // Message thread: for a restore, the file that plays when the one the state names has gone
    // (path is changed to it); false when none is found.
    bool findStandIn(juce::String& path);
    // Loader thread: the instrument file an imported source plays from (nothing to do for an
    // instrument of our own); false, with loadFailure set, when it cannot be imported.
    bool importSource(const juce::String& path, ImportCache::Entry& imported);
    void runStateJob(const juce::String& path, const juce::MemoryBlock& stateData, int restore);
    void finishRestore(int restore);
    // Loader thread: runs the call on the message thread and waits for it; false when the
    // processor started going away first.
    bool callOnMessageThread(std::function<void()> call);
    // Any thread: runs the call on the message thread later, unless the processor has gone.
    void postToMessageThread(std::function<void(CTLN&)> call);

    // With the engine to oneself: the parameter values that could not be written when set.
    void applyPendingSettings();
    // Audio thread: tells the engine which pair of the host's channels each output plays on,
    // and fills outputOfPair with the other direction (-1 for pairs no output has). A disabled
    // output has no pair: it plays on the first, as outputs beyond the host's channels do.
    void routeOutputs(std::array<int, outputBusCount>& outputOfPair);
    void setCurrentInstrument(const CurrentInstrument& loaded);

    std::unique_ptr<CTLNDialogs> dialogs;

    // The warning of the load in progress: the loader thread only, empty when a load begins.
    juce::String pendingLoadWarning;

    // The open editor. Only the message thread calls it; other threads only test it and post to
    // the message thread, where it is looked up again. The audio thread never touches it.
    std::atomic<CTLNEditorLink*> openEditor{nullptr};

    // Load progress on its way to the editor: the latest fraction, and whether a delivery is
    // already posted (many zones load between two turns of the message loop: one post serves
    // them all).
    std::atomic<float> latestProgress{0.0f};
    std::atomic<bool> progressPosted{false};
    // The part of the overlay's bar the engine's own load fills: all of it, or what an import
    // before it left (the loader thread sets it for each job).
    std::atomic<float> progressStart{0.0f}, progressSpan{1.0f};
    // Loader thread: a fraction of the import before a load, or of the load itself.
    void reportProgress(float fraction);

    // SFZ instruments and SoundFont presets as imported instruments (loader thread only).
    std::unique_ptr<ImportCache> importCache;
    // Why the last load failed, for the message the window shows: the importer's words (loader
    // thread writes it before the job ends, the message thread reads it after).
    juce::String loadFailure;

    // Host parameter values on their way into the engine settings (see setEngineSetting).
    std::array<float*, parameterCount> settingTargets{};
    std::array<std::atomic<float>, parameterCount> pendingSettings{};
    std::atomic<uint32_t> pendingSettingMask{0};
    int registeredSettings = 0;
    std::atomic<float> hostSampleRate{0.0f};  // 0 until the host prepares

    mutable juce::SpinLock currentInstrumentLock;

    // The state a save reports while a job is changing the engine: the engine as it was when
    // the job began, with its colour for the information view. Written and read under the
    // callback lock.
    juce::MemoryBlock settledState;
    int32_t settledColour = 0;
    // The blob of a restore still on its way through the loader: a save before it has been
    // applied reports it, so a host that saves right after restoring keeps the user's state.
    juce::CriticalSection restoreLock;
    juce::MemoryBlock pendingRestore;
    int pendingRestoreId = 0;
    int restoreCounter = 0;
    std::atomic<int> latestLoadRequest{0};  // counts load requests; the last one ends the loading state

    // Set when destruction begins: loader jobs stop waiting for the message thread and a load
    // still reading is cancelled at its next zone.
    std::atomic<bool> goingAway{false};

    std::unique_ptr<MessageThreadRelay> relay;

    JUCE_DECLARE_WEAK_REFERENCEABLE(CTLN)
    // Made on the message thread with the processor, so other threads only ever copy it.
    juce::WeakReference<CTLN> self;

public:
    // Last, so that it stops (and its jobs end) before anything a job uses goes.
    juce::ThreadPool loaderPool{1};

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CTLN)
};
