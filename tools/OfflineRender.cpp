/*
 * Turns a MIDI file into a WAV file through an instrument, without waiting for real time. readMidi
 * flattens the song into one list of events at sample positions; render resolves the instrument
 * source, loads a Player and then works block by block. Both players share one interface, so the
 * block loop is the same for the bare engine and for the plug-in's processor. Within a block,
 * events have to be queued before the render call that plays them. The audio goes to a temporary
 * sibling file, which is moved to the target only after every write has succeeded.
 */
#include "OfflineRender.h"

#include "SourceInstrument.h"

#include "CTLN.h"
#include "CTLNDialogs.h"
#include "ReportingDelegate.h"
#include "instrument/QInstrument.h"
#include "platform/QEngineGlobals.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <chrono>
#include <iostream>

namespace juce
{
// The framework's own step of its message loop (Linux and Windows).
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
}  // namespace juce

namespace OfflineRender
{
namespace
{
constexpr int engineChannels = 32;  // sixteen stereo outputs, as the plug-in renders them

// What turns the song into blocks: the engine itself, or the plug-in's processor.
class Player
{
public:
    virtual ~Player() = default;
    // offset counts from the first sample of the block rendered next, so it lies between 0 and
    // that block's samples - 1.
    virtual void queue(const TimedEvent& event, int offset) = 0;
    // samples can be smaller than the length of block, as it is for a short last block; only that
    // many samples are then written to the file.
    virtual void render(juce::AudioBuffer<float>& block, int samples) = 0;
    virtual const QInstrument& engine() const = 0;
};

class EnginePlayer : public Player
{
public:
    bool load(const Options& options, const juce::File& file)
    {
        instrument.setNonRealtime(true);
        instrument.setDelegate(&delegate);
        instrument.setSampleRate(static_cast<float>(options.sampleRate));
        // Suspended across the load and the overrides together, and resumed below whether or not
        // the load succeeded.
        instrument.setSuspended(true);
        const bool loaded = instrument.loadFile(file.getFullPathName().toStdString());
        // With neither override given, the settings that came with the file are left alone and
        // none of the voice steps run.
        if (loaded && (options.voices || options.quality))
        {
            auto& settings = instrument.settings();
            if (options.voices)
                settings.requestedVoiceCount = *options.voices;
            if (options.quality)
                settings.interpolation = *options.quality;
            // The overrides above only change stored values. These calls follow to bring them into
            // force, before the engine is resumed.
            instrument.applyVoiceSettings();
            instrument.allocateVoices();
            instrument.update();
        }
        instrument.setSuspended(false);
        return loaded;
    }
    void queue(const TimedEvent& e, int offset) override
    {
        // A message shorter than three bytes arrives padded with zeros, because TimedEvent starts
        // with its bytes zeroed: C0 05 is queued as C0 05 00.
        instrument.queueMidiBytes(e.bytes[0], e.bytes[1], e.bytes[2], offset);
    }
    void render(juce::AudioBuffer<float>& block, int samples) override
    {
        instrument.render(block.getArrayOfWritePointers(), block.getNumChannels(), samples);
    }
    const QInstrument& engine() const override { return instrument; }

private:
    QInstrument instrument;
    ReportingDelegate delegate{"qse-render"};
};

// Answers the processor's questions the way ReportingDelegate answers the engine's.
class ReportingDialogs : public CTLNDialogs
{
public:
    void chooseFolder(const juce::String& title, const juce::File&, const juce::String&, FolderAnswer answer) override
    {
        // Prints only what follows the first " for " in the title: "Folder for Piano.wav" gives
        // "Piano.wav", and a title without that text gives an empty name. The answer comes at
        // once, so the load never waits for a person.
        std::cerr << "qse-render: warning: sample not found: " << title.fromFirstOccurrenceOf(" for ", false, false)
                  << "\n";
        answer(false, {});
    }
    // Only a window asks for files and shows menus; an offline render has none.
    void chooseFile(const juce::String&, const juce::File&, const juce::String&, FileAnswer answer) override
    {
        answer(false, {});
    }
    // 0 is what a JUCE menu reports when it is dismissed without a choice.
    void showMenu(const juce::PopupMenu&, juce::Component&, MenuAnswer answer) override { answer(0); }
    void showMessage(const juce::String&, const juce::String& text) override
    {
        std::cerr << "qse-render: " << text << "\n";
    }
    void askYesNo(const juce::String&, const juce::String&, const juce::String&, YesNoAnswer answer) override
    {
        answer(false);
    }
    void showInfo(const juce::String&, const juce::String&, juce::Colour) override {}
    void setWaitCursor(bool) override {}
};

// The processor a host would make, bouncing offline: the instrument is loaded by path on its
// loader thread, and every block goes through its audio callback.
class PluginPlayer : public Player
{
public:
    // key: how the plug-in's list names the source (a bank's preset, or the file itself).
    bool load(const Options& options, const juce::String& key)
    {
        processor = std::make_unique<CTLN>();
        // The dialogs are in place before the load starts, so questions raised during it are
        // answered here and not by a window.
        processor->setDialogs(std::make_unique<ReportingDialogs>());
        processor->setNonRealtime(true);
        // prepareToPlay does not store the rate and block size in the JUCE base class. A host sets
        // them first, and so does this.
        processor->setRateAndBufferSizeDetails(options.sampleRate, options.blockSize);
        processor->prepareToPlay(options.sampleRate, options.blockSize);
        processor->loadInstrument(-1, key, {}, false);
        // This is the message thread, which a load waits for when it asks about a missing sample.
        while (processor->loaderPool.getNumJobs() > 0)
            if (!juce::dispatchNextMessageOnSystemQueue(true))
                juce::Thread::sleep(1);
        // Read only after the loader pool has run empty, since the load happens there. The path is
        // compared as well, so a different instrument being current counts as a failure.
        return processor->loadSucceeded && processor->currentInstrument().path == key;
    }
    // The 3 is an upper limit: JUCE takes the real length from the status byte, so a two-byte
    // message is stored without its padding.
    void queue(const TimedEvent& e, int offset) override { midi.addEvent(e.bytes, 3, offset); }
    void render(juce::AudioBuffer<float>& block, int samples) override
    {
        // This buffer refers to the caller's channels and copies nothing, so the processor writes
        // straight into block. Its length is the true sample count, which lets a short last block
        // be processed at its own size.
        juce::AudioBuffer<float> part(block.getArrayOfWritePointers(), block.getNumChannels(), samples);
        processor->processBlock(part, midi);
        // Events left in the buffer would be played again at the same offsets in the next block.
        midi.clear();
    }
    const QInstrument& engine() const override { return processor->engine; }

private:
    // Declared first so that JUCE is initialised before the processor is made and shut down after
    // it is destroyed.
    juce::ScopedJuceInitialiser_GUI juceRuntime;  // the processor posts to a message thread: this one
    std::unique_ptr<CTLN> processor;
    juce::MidiBuffer midi;
};

// Counts the voices active at the moment of the call. A voice that starts and ends within one
// block is therefore not seen by the peak that render keeps.
int soundingVoices(const QInstrument& engine)
{
    int count = 0;
    for (int i = 0; i < engine.voiceCount(); ++i)
        if (const auto* voice = engine.voiceAt(i); voice != nullptr && voice->isActive())
            ++count;
    return count;
}

// Returns null when the file cannot be opened or when the WAV format refuses the rate, channel
// count or bit depth. In the second case a file may already exist on disk, which is why render
// deletes it on null.
std::unique_ptr<juce::AudioFormatWriter> makeWriter(const juce::File& file, const Options& options, int channels)
{
    auto stream = file.createOutputStream();
    if (stream == nullptr)
        return nullptr;
    juce::WavAudioFormat wav;
    // The writer takes over the stream only when it is created. Otherwise stream still owns it and
    // closes it on return.
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(stream.get(), options.sampleRate, (unsigned int)channels, options.bitsPerSample, {}, 0));
    if (writer != nullptr)
        stream.release();  // the writer owns it now
    return writer;
}
}  // namespace

bool readMidi(const juce::File& file, double sampleRate, std::vector<TimedEvent>& events, std::string& error)
{
    juce::FileInputStream stream(file);
    if (!stream.openedOk())
    {
        error = "cannot open MIDI file: " + file.getFullPathName().toStdString();
        return false;
    }

    juce::MidiFile song;
    int fileType = -1;
    // fileType starts at -1, so a type that was never filled in is rejected together with type 2.
    if (!song.readFrom(stream, true, &fileType) || fileType < 0 || fileType > 1)
    {
        error = "not a Standard MIDI File of type 0 or 1: " + file.getFullPathName().toStdString();
        return false;
    }
    // Has to come before the loop: until this call the timestamps are ticks, and the
    // multiplication below expects seconds.
    song.convertTimestampTicksToSeconds();

    // Cleared only once the file has been accepted, so a failed read leaves the caller's list as
    // it was.
    events.clear();
    for (int t = 0; t < song.getNumTracks(); ++t)
        for (const auto* holder : *song.getTrack(t))
        {
            const auto& message = holder->message;
            // What passes is at most three bytes long, so the copy below fits TimedEvent::bytes.
            if (message.isMetaEvent() || message.isSysEx() || message.getRawDataSize() > 3)
                continue;
            TimedEvent event;
            // A message at 0.5 s lands on sample 22050 at 44100 Hz. Negative times are moved to 0.
            event.sample = std::max<int64_t>(0, std::llround(message.getTimeStamp() * sampleRate));
            std::copy_n(message.getRawData(), message.getRawDataSize(), event.bytes);
            events.push_back(event);
        }

    // Tracks are merged by time; events at the same time keep their file order.
    std::stable_sort(events.begin(), events.end(), [](const auto& a, const auto& b) { return a.sample < b.sample; });
    // A song without playable messages also succeeds, with an empty list.
    return true;
}

// importWarnings is appended to and peakVoices only rises from the value passed in, so a reused
// Result carries over figures from the earlier run. On failure it may be partly filled.
bool render(const Options& options, Result& result, std::string& error, const std::function<void(double)>& progress)
{
    std::vector<TimedEvent> events;
    if (!readMidi(options.midi, options.sampleRate, events, error))
        return false;

    // Seeded before the instrument is loaded. The generator is shared through QEngineGlobals, so
    // the seed also affects what uses it after this render.
    if (options.seed)
        QEngineGlobals::instance().random().seed(*options.seed);

    // An SFZ file or a SoundFont preset goes through the plug-in's import path: the processor
    // imports it itself; the engine is given what the same cache of imports holds.
    if (!options.instrument.existsAsFile())
    {
        error = "cannot load instrument: " + options.instrument.getFullPathName().toStdString();
        return false;
    }
    SourceInstrument::Resolved source;
    if (!SourceInstrument::resolve(options.instrument, options.preset, source, error))
        return false;
    for (const auto& warning : source.warnings)
        result.importWarnings.push_back(warning.toStdString());

    std::unique_ptr<Player> player;
    bool loaded = false;
    if (options.throughPlugin)
    {
        // load is called on the concrete type because its argument differs: the processor takes
        // the key the source is listed under, the engine takes the resolved file.
        auto plugin = std::make_unique<PluginPlayer>();
        loaded = plugin->load(options, source.key);
        player = std::move(plugin);
    }
    else
    {
        auto engine = std::make_unique<EnginePlayer>();
        loaded = engine->load(options, source.instrument);
        player = std::move(engine);
    }
    // Comes before the check of loaded, so a failed load leaves no temporary instrument behind
    // either.
    if (source.temporary)
        source.instrument.deleteFile();
    if (!loaded)
    {
        error = "cannot load instrument: " + options.instrument.getFullPathName().toStdString();
        return false;
    }

    // The players are handed all 32 channels in both cases. This only limits how many of them
    // reach the file, starting from the first.
    const int outputChannels = options.allOutputs ? engineChannels : 2;
    // For take.wav this is .take.wav.partial in the same folder, so the final move stays within
    // one directory.
    const auto temporary = options.output.getSiblingFile("." + options.output.getFileName() + ".partial");
    auto writer = makeWriter(temporary, options, outputChannels);
    if (writer == nullptr)
    {
        temporary.deleteFile();
        error = "cannot write output file: " + options.output.getFullPathName().toStdString();
        return false;
    }

    // One past the last event, so that this event still falls into a block when the tail is zero.
    // With the last event at 44099 and a 2 s tail at 44100 Hz, songEnd is 44100 and the total is
    // 132300.
    const int64_t songEnd = events.empty() ? 0 : events.back().sample + 1;
    const int64_t totalSamples = songEnd + static_cast<int64_t>(std::llround(options.tailSeconds * options.sampleRate));
    const int blockSize = options.blockSize;

    juce::AudioBuffer<float> block(engineChannels, blockSize);
    size_t nextEvent = 0;
    bool written = true;
    const auto started = std::chrono::steady_clock::now();

    for (int64_t blockStart = 0; blockStart < totalSamples && written; blockStart += blockSize)
    {
        // A total of 1000 samples with blocks of 512 is rendered as 512 and then 488.
        const int samples = static_cast<int>(std::min<int64_t>(blockSize, totalSamples - blockStart));
        // nextEvent carries on from block to block, so the sorted list is walked once. For the
        // block from 512 to 1023, an event at 1023 is queued with offset 511, while one at 1024
        // waits and gets offset 0.
        for (; nextEvent < events.size() && events[nextEvent].sample < blockStart + samples; ++nextEvent)
        {
            const auto& e = events[nextEvent];
            player->queue(e, static_cast<int>(e.sample - blockStart));
        }

        player->render(block, samples);
        result.peakVoices = std::max(result.peakVoices, soundingVoices(player->engine()));
        written = writer->writeFromFloatArrays(block.getArrayOfReadPointers(), outputChannels, samples);

        // Reported after the block has gone to the writer. The last block ends exactly at
        // totalSamples, so a complete run finishes on 1.
        if (progress)
            progress(static_cast<double>(blockStart + samples)
                     / static_cast<double>(std::max<int64_t>(1, totalSamples)));
    }
    written = written && writer->flush();
    // Destroying the writer also completes the WAV header with the final length, so this has to
    // happen before the file is moved.
    writer.reset();  // closes the file

    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - started;
    // The move is tried only when everything was written, so a failed write leaves an earlier
    // output file untouched.
    if (!written || !temporary.moveFileTo(options.output))
    {
        temporary.deleteFile();
        error = "cannot write output file: " + options.output.getFullPathName().toStdString();
        return false;
    }

    result.audioSeconds = static_cast<double>(totalSamples) / options.sampleRate;
    // The clock started after loading, so only rendering and writing count: 10 s of audio in 0.5 s
    // gives 20.
    result.realtimeFactor = wall.count() > 0 ? result.audioSeconds / wall.count() : 0.0;
    return true;
}
}  // namespace OfflineRender
