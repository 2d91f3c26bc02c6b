#pragma once

#include "dsp/QFilter.h"
#include "dsp/QLFO.h"
#include "dsp/QReverb.h"
#include "format/QSettings.h"
#include "instrument/QGroup.h"
#include "instrument/QMidiEvent.h"
#include "instrument/QMidiQueue.h"
#include "platform/QSEDelegate.h"
#include "platform/QSEThreadClient.h"
#include "sound/QOpenSoundFiles.h"
#include "voice/QVoice.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class QDSVoice;

// The sample engine: one instrument with its settings, groups of zones, a fixed voice pool, a
// MIDI queue and its effects. The processor owns exactly one and drives it from the message
// thread, the audio thread and its loader thread; every instrument of the process shares one
// streaming thread, which calls run. Nothing here throws: failures answer false, null or -1.
//
// Settings, groups and voices are shared between threads without locks. While a load replaces
// them the instrument is suspended, which keeps render and run away from them; the caller must
// also make sure no render call is in progress when it suspends.
class QInstrument : public QSEThreadClient
{
public:
    // Limits on the voice-pool settings put in force by applyVoiceSettings: each streaming
    // voice holds two buffers of the stream buffer frames, so both numbers multiply.
    static constexpr int32_t maxVoiceCount = 1024;
    static constexpr int32_t minStreamBufferFrames = 256;
    static constexpr int32_t maxStreamBufferFrames = 262144;
    static constexpr int64_t streamBufferBudgetBytes = int64_t{512} << 20;
    // Sound files the streaming thread keeps open between fills, per instrument.
    static constexpr size_t maxOpenSoundFiles = 32;

    // Message thread. Builds the default instrument and registers it with the streaming thread.
    QInstrument();
    // Message thread. Unregisters first, so the streaming thread is done with it before any
    // member goes.
    ~QInstrument() override;

    QInstrument(const QInstrument&) = delete;
    QInstrument& operator=(const QInstrument&) = delete;

    // What a load is for. To play: the voice pool is rebuilt from the file's settings and every
    // zone gets its sample memory. To inspect (an information tool's view): settings, groups and
    // zones come from the file as for playing, each zone's sound is opened for its format and
    // length only, and the voice pool is emptied, so the instrument plays nothing until the next
    // load to play. Inspecting costs what reading the file costs, whatever pool or sounds the
    // file asks for.
    enum class LoadPurpose
    {
        play,
        inspect
    };

    // Loader thread, instrument suspended. Replaces the instrument from a file; false when the
    // file cannot be opened, is not an instrument or the delegate cancelled.
    bool loadFile(const std::string& utf8Path, LoadPurpose purpose = LoadPurpose::play);

    // Any thread but audio. Reads the head of an instrument file: company (wantCompany) or name
    // into text, and answers the colour; 0 and text unchanged when it is not readable.
    int32_t readInstrumentHeader(const std::string& utf8Path, bool wantCompany, std::string& text) const;

    // What the instrument takes in memory to play: its sample memory (each block once, however
    // many of its zones play it; the preloads when it streams), its voice pool and the voices'
    // stream buffers. Blocks other instruments of the process play too are counted here as well:
    // this is what the instrument holds, not what it adds.
    struct MemoryUse
    {
        uint64_t sampleBytes = 0;
        int sampleBlocks = 0;
        uint64_t voiceBytes = 0;
        uint64_t streamBufferBytes = 0;
        uint64_t total() const { return sampleBytes + voiceBytes + streamBufferBytes; }
        // "9.1 MB (samples 9.0 MB, voices 0.1 MB)", with the stream buffers when there are some
        std::string describe() const;
    };
    // Message or loader thread, instrument suspended or not yet playing. From the zones and the
    // settings in force, so an instrument read for inspection says what it would take loaded.
    MemoryUse memoryUse() const;

    // Message or loader thread. Resets the playing settings (interpolation, velocity curve,
    // play mode and glide, gain, pan, LFO, reverb, velocity range, filter and clipping), name,
    // company, image and layout; the voice-pool settings keep their values. update() puts the
    // settings in force.
    void setDefaults();

    // Message thread. Not owned; null for none.
    void setDelegate(QSEDelegate* newDelegate) { delegate = newDelegate; }

    // Loader or message thread. While suspended, render outputs silence and leaves the queue
    // alone, releaseVoices does nothing and run does nothing.
    void setSuspended(bool shouldSuspend) { suspended.store(shouldSuspend, std::memory_order_release); }

    // Message thread. The LFO falls back to 44100 Hz for rates of 0 or below.
    void setSampleRate(float hz);

    // Events the queue holds at most; more arriving before a block takes them are dropped.
    static constexpr size_t queueCapacity = 8192;

    // Any thread, the audio thread included: appends an event without waiting for any other
    // thread or allocating; offset -1 means now. A full queue drops the event and counts it.
    void queueMidi(int status, int channel, int data1, int data2, int offset);
    // Any thread. The same for a raw three-byte message.
    void queueMidiBytes(uint8_t status, uint8_t data1, uint8_t data2, int offset);

    // Audio thread, before render: which pair of the host's channels each of the sixteen outputs
    // plays on (a host may switch outputs off: the pairs of the outputs after one move down). A
    // pair beyond the channels render is given, or below 0, is the first pair. By default each
    // output plays on its own pair.
    void setOutputPairs(const std::array<int8_t, 16>& pairs) { pairOfOutput = pairs; }

    // Audio thread. Overwrites numChannels buffers of numSamples floats.
    void render(float* const* outputs, int numChannels, int numSamples);
    // Audio thread. The same block rendered one sample at a time through every voice: the
    // definition of what the voices play, kept for tests and benchmarks; render matches it within
    // the accuracy its equivalence test states.
    void renderReference(float* const* outputs, int numChannels, int numSamples);

    // Message thread (also the audio thread for MIDI controllers, the loader at the end of a
    // load). Turns the settings into the values render uses, then tells the delegate.
    void update();

    // Audio thread, or another thread while no render can run (the panel's panic button, with
    // the processor's callback lock held). Releases every sounding voice, or only those held by
    // the pedal.
    void releaseVoices(bool onlySustained, bool fast);

    // Any thread. Queues controller resets (pedal up, all voices off, wheel to 0 among others).
    void resetControllers();

    // Loader or message thread, instrument suspended. Puts the requested voice-pool settings in
    // force; allocateVoices builds the pool from them.
    void applyVoiceSettings();

    // Loader or message thread, instrument suspended. Stops and destroys every voice (pending
    // stolen notes are dropped) and builds a new pool.
    void allocateVoices();

    // Loader or message thread, instrument suspended. Stops every voice, destroys all groups and
    // zones, and drops the background image and aux text.
    void clearGroups();

    // Loader or message thread. Appends a group with default settings; it becomes current.
    QGroup* addGroup(const std::string& groupName);

    // Message or loader thread. Recomputes the derived values of the group's zones.
    void updateGroup(QGroup* group);

    // Message thread or audio thread (trigger pass). Null is ignored; the delegate hears of
    // every change of the active list.
    void activateGroup(QGroup* group);
    void deactivateGroup(QGroup* group);
    // Audio thread (trigger pass) or message thread. Empties the active list silently.
    void deactivateAllGroups();

    // Message thread. Index lookups answer null or -1 when out of range.
    int groupCount() const { return static_cast<int>(groups.size()); }
    QGroup* groupAt(int index) const;
    QGroup* currentGroup() const { return current; }
    void setCurrentGroup(int index);
    int currentGroupIndex() const;
    bool isGroupActive(const QGroup* group) const;
    int activeGroupCount() const { return static_cast<int>(activeList.size()); }
    QGroup* activeGroupAt(int index) const;

    // Any thread.
    int lastNote() const { return lastNoteKey; }
    // Any thread: LFO value times depth, for displays.
    float lfoModulation() const;
    // Message or audio thread. Amount -1..+1 of the bend range.
    void setPitchBend(float amount);
    // Message or audio thread: the amount last set, by a pitch-bend message or setPitchBend.
    float pitchBendAmount() const { return bendAmount; }

    // Streaming thread. Serves this instrument's streaming voices.
    void run() override;

    // Any thread. Offline rendering: render then waits for the streaming thread instead of
    // playing buffers it has not filled yet. In real time (the default) render never waits.
    void setNonRealtime(bool offline) { nonRealtime.store(offline, std::memory_order_release); }
    bool isNonRealtime() const { return nonRealtime.load(std::memory_order_acquire); }
    // Any thread: times a streaming voice entered a buffer whose refill had not landed.
    uint64_t underrunCount() const { return runContext.underruns.load(std::memory_order_relaxed); }

    // Message thread reads and writes the record directly, then calls update (or updateGroup
    // for settings that change zones).
    QInstrumentSettings& settings() { return instrumentSettings; }
    const QInstrumentSettings& settings() const { return instrumentSettings; }

    // Any thread.
    bool isSuspended() const { return suspended.load(std::memory_order_acquire); }
    float sampleRate() const { return currentSampleRate.load(std::memory_order_relaxed); }

    // Audio or message thread: the voice pool in its fixed order.
    int voiceCount() const { return static_cast<int>(voices.size()); }
    QVoice* voiceAt(int index) const;

    // Message thread: the instrument's texts and picture.
    const std::string& name() const { return instrumentName; }
    const std::string& company() const { return companyName; }
    const std::string& auxText() const { return auxiliaryText; }
    const std::string& layout() const { return layoutText; }
    const std::vector<uint8_t>& backgroundImage() const { return imageBytes; }

    // Any thread: current modulation and mix state, for displays and tests.
    const QLFO& lfo() const { return modulationLfo; }
    float targetMasterGain() const { return targetGain; }
    float masterPanLeft() const { return panLeftGain; }
    float masterPanRight() const { return panRightGain; }
    float pitchBendRange() const { return bendRange; }
    float targetPitchRatio() const { return targetRatio; }
    // Any thread: events waiting for the next block.
    int queuedEventCount() const;
    // Any thread but audio (it copies): the events waiting for the next block, in order.
    std::vector<QMidiEvent> queuedEvents() const;
    // Any thread: events dropped because the queue was full, since construction.
    uint64_t droppedMidiEvents() const { return midiQueue.dropped(); }

    // Audio thread (voices): the pitch-bend ratio after smoothing, whether it is still moving,
    // and the key a new sound glides from (the last note before the note being started).
    float currentPitchRatio() const { return currentRatio; }
    bool isPitchMoving() const { return pitchMoving; }
    int glideOriginKey() const { return runContext.glideOriginKey; }
    // Audio thread (voices): what the voices read of the instrument, the pitch state of each
    // sample of the run being rendered among it.
    const QVoiceContext& voiceContext() const { return runContext; }
    // Any thread: the rate that times and coefficients use; 44100 while none above 0 is set.
    float effectiveSampleRate() const;
    // Audio thread: the music's clock in ms, the audio rendered so far. Note-on times and voice
    // start times are read from it, so an offline render repeats exactly.
    double audioTimeMs() const { return audioTimeAt(0); }

private:
    // MIDI (QInstrumentMidi.cpp), audio thread.
    void takeQueue();
    void applyDueEvents(int sampleIndex, bool flush);
    void applyEvent(const QMidiEvent& event, double now);
    void runTriggerPass(int type, int channel, int key);
    void runNotePass(int type, int key, int velocity, double now);
    void applyController(int number, int value);
    void applyPitchBend(int lsb, int msb);
    double audioTimeAt(int sampleIndex) const;

    // Notes and voices (QInstrumentNotes.cpp), audio thread.
    void startNote(QGroup& group, int key, int velocity, double now);
    void startZone(QZone& zone, int key, int velocity, int channel, double now);
    QZone* nextStackZone(QGroup& group, int key, int velocity);
    QZone* selectZone(QGroup& group, int key, int velocity);
    QVoice* allocateVoice();
    QVoice* findNoteOffVoice(int key, int channel);
    // Any thread: the zone a voice of the pool plays; the instrument hands its voices its own
    // zones only.
    static const QZone* zoneOf(const QVoice& voice) { return static_cast<const QZone*>(voice.zone()); }

    // Mixing (QInstrumentRender.cpp), audio thread.
    void renderBlock(float* const* outputs, int numChannels, int numSamples, bool sampleBySample);
    int runEnd(int index, int numSamples) const;
    int renderRun(float* const* outputs, int numChannels, int first, int end);
    void mixVoiceRun(float* const* outputs, int numChannels, int first, int count);
    void stepMixState(int index);
    void renderFrame(float* const* outputs, int numChannels, int index);
    void mixVoices(float* const* outputs, int numChannels, int index, float gainLeft, float gainRight);
    void mixVoice(QVoice& voice, float* const* outputs, int numChannels, int index, float gainLeft, float gainRight);
    void applyEffects(float* const* outputs, int numChannels, int first, int count);
    void applyMainEffects(float& left, float& right, bool filtering);
    void updateFilter();

    friend class QInstrumentLoader;  // reads instrument files into this object

    void stopAllVoices();
    // Loader thread, instrument suspended: stops and destroys every voice, leaving no pool.
    void dropVoices();

    QInstrumentSettings instrumentSettings;
    std::string instrumentName;
    std::string companyName;
    std::vector<uint8_t> imageBytes;  // a PNG, JPEG or GIF file; the panel decodes it
    std::string auxiliaryText;        // kept with the instrument, unused by the engine
    std::string layoutText;

    // An embedded instrument file stays open while its zones' sounds read from the handle.
    // Declared before the groups so that it is closed after they are gone; clearGroups closes it.
    struct FileCloser
    {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    std::unique_ptr<std::FILE, FileCloser> embeddedFile;

    std::vector<std::unique_ptr<QGroup>> groups;
    std::vector<QGroup*> activeList;  // in order of activation
    QGroup* current = nullptr;

    std::vector<std::unique_ptr<QVoice>> voices;
    // The streaming voices of the pool. The streaming thread holds streamMutex for a whole pass
    // over them, and allocateVoices while it rebuilds the pool, so no pass sees a voice go.
    std::vector<QDSVoice*> streamVoices;
    std::mutex streamMutex;
    // The zones' sounds the streaming thread keeps open, under streamMutex; clearGroups closes
    // them before the zones go.
    QOpenSoundFiles openSoundFiles{maxOpenSoundFiles};
    std::atomic<bool> nonRealtime{false};
    std::array<int8_t, 16> pairOfOutput{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};  // audio thread

    // The queue fills from any thread; render moves what it holds into the work list, which has
    // room for a whole queue, so neither side waits or allocates.
    QMidiQueue midiQueue{queueCapacity};
    std::vector<QMidiEvent> workList;  // audio thread
    size_t workPosition = 0;
    std::atomic<double> blockStartTime{0.0};  // ms

    std::array<uint8_t, 128> keyVelocity{};
    std::array<double, 128> keyNoteOnTime{};
    std::array<uint8_t, 128> controllerValues{};
    int currentProgram = 0;
    bool sustainPedalDown = false;
    int lastNoteKey = 60;

    std::atomic<bool> suspended{false};
    QSEDelegate* delegate = nullptr;

    QLFO modulationLfo;
    QFilter filterLeft;
    QFilter filterRight;
    QReverb reverb;

    // The music's clock: ms rendered before the last change of rate plus the samples rendered
    // since. Counting samples keeps times exact (11025 samples at 44.1 kHz are 250 ms).
    double audioClockBaseMs = 0.0;
    int64_t audioClockSamples = 0;
    float audioClockRate = 44100.0f;

    float bendAmount = 0.0f;
    float bendRange = 2.0f;  // semitones
    float targetRatio = 1.0f;
    float currentRatio = 1.0f;
    bool pitchMoving = false;

    float targetGain = 1.0f;
    float currentGain = 1.0f;
    float panLeftGain = 1.0f;
    float panRightGain = 1.0f;

    // The mix gains (master gain times master pan) of each sample of the run being rendered, and
    // everything the voices read of the instrument: the pitch state of each sample of the run, and
    // the settings, sample rate, glide origin, pitch between runs and underrun count, kept
    // current where they change (the constructor, setSampleRate, stepMixState, the note pass).
    static constexpr int runCapacity = QVoiceContext::capacity;
    // The output pairs a voice played into since the block's start (bit n: pair n); the others
    // still hold the block's silence.
    uint32_t pairsPlayed = 0;
    std::array<float, runCapacity> runGainLeft{};
    std::array<float, runCapacity> runGainRight{};
    QVoiceContext runContext;

    std::atomic<float> currentSampleRate{44100.0f};
};
