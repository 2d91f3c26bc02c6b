#include "OfflineRender.h"

#include "QEngineGlobals.h"
#include "QInstrument.h"
#include "QSEDelegate.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <chrono>
#include <iostream>

namespace OfflineRender
{
namespace
{
constexpr int engineChannels = 32;  // sixteen stereo outputs, as the plug-in renders them

// Says which samples are missing instead of asking for them: nobody is there to answer.
class ReportingDelegate : public QSEDelegate
{
public:
    bool loadProgress (float, const std::string&, const std::string&) override { return true; }
    bool unusedQuery() override { return true; }
    void groupsChanged() override {}
    void locateSample (const std::string& path, char* answer) override
    {
        std::cerr << "qse-render: warning: sample not found: " << path << "\n";
        answer[0] = '\0';
    }
    void settingsChanged() override {}
    void unusedNotice() override {}
};

int soundingVoices (const QInstrument& engine)
{
    int count = 0;
    for (int i = 0; i < engine.voiceCount(); ++i)
        if (const auto* voice = engine.voiceAt (i); voice != nullptr && voice->isActive())
            ++count;
    return count;
}

std::unique_ptr<juce::AudioFormatWriter> makeWriter (const juce::File& file, const Options& options, int channels)
{
    auto stream = file.createOutputStream();
    if (stream == nullptr)
        return nullptr;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), options.sampleRate, (unsigned int) channels, options.bitsPerSample, {}, 0));
    if (writer != nullptr)
        stream.release();  // the writer owns it now
    return writer;
}
}

bool readMidi (const juce::File& file, double sampleRate, std::vector<TimedEvent>& events, std::string& error)
{
    juce::FileInputStream stream (file);
    if (! stream.openedOk())
    {
        error = "cannot open MIDI file: " + file.getFullPathName().toStdString();
        return false;
    }

    juce::MidiFile song;
    int fileType = -1;
    if (! song.readFrom (stream, true, &fileType) || fileType < 0 || fileType > 1)
    {
        error = "not a Standard MIDI File of type 0 or 1: " + file.getFullPathName().toStdString();
        return false;
    }
    song.convertTimestampTicksToSeconds();

    events.clear();
    for (int t = 0; t < song.getNumTracks(); ++t)
        for (const auto* holder : *song.getTrack (t))
        {
            const auto& message = holder->message;
            if (message.isMetaEvent() || message.isSysEx() || message.getRawDataSize() > 3)
                continue;
            TimedEvent event;
            event.sample = std::max<int64_t> (0, std::llround (message.getTimeStamp() * sampleRate));
            std::copy_n (message.getRawData(), message.getRawDataSize(), event.bytes);
            events.push_back (event);
        }

    // Tracks are merged by time; events at the same time keep their file order.
    std::stable_sort (events.begin(), events.end(), [] (const auto& a, const auto& b) { return a.sample < b.sample; });
    return true;
}

bool render (const Options& options, Result& result, std::string& error, const std::function<void (double)>& progress)
{
    std::vector<TimedEvent> events;
    if (! readMidi (options.midi, options.sampleRate, events, error))
        return false;

    if (options.seed)
        QEngineGlobals::instance().random().seed (*options.seed);

    QInstrument engine;
    engine.setNonRealtime (true);
    ReportingDelegate delegate;
    engine.setDelegate (&delegate);
    engine.setSampleRate (static_cast<float> (options.sampleRate));
    engine.setSuspended (true);
    const bool loaded = options.instrument.existsAsFile()
                        && engine.loadFile (options.instrument.getFullPathName().toStdString());
    engine.setSuspended (false);
    if (! loaded)
    {
        error = "cannot load instrument: " + options.instrument.getFullPathName().toStdString();
        return false;
    }

    const int outputChannels = options.allOutputs ? engineChannels : 2;
    const auto temporary = options.output.getSiblingFile ("." + options.output.getFileName() + ".partial");
    auto writer = makeWriter (temporary, options, outputChannels);
    if (writer == nullptr)
    {
        temporary.deleteFile();
        error = "cannot write output file: " + options.output.getFullPathName().toStdString();
        return false;
    }

    const int64_t songEnd = events.empty() ? 0 : events.back().sample + 1;
    const int64_t totalSamples = songEnd + static_cast<int64_t> (std::llround (options.tailSeconds * options.sampleRate));
    const int blockSize = options.blockSize;

    juce::AudioBuffer<float> block (engineChannels, blockSize);
    size_t nextEvent = 0;
    bool written = true;
    const auto started = std::chrono::steady_clock::now();

    for (int64_t blockStart = 0; blockStart < totalSamples && written; blockStart += blockSize)
    {
        const int samples = static_cast<int> (std::min<int64_t> (blockSize, totalSamples - blockStart));
        for (; nextEvent < events.size() && events[nextEvent].sample < blockStart + samples; ++nextEvent)
        {
            const auto& e = events[nextEvent];
            engine.queueMidiBytes (e.bytes[0], e.bytes[1], e.bytes[2], static_cast<int> (e.sample - blockStart));
        }

        engine.render (block.getArrayOfWritePointers(), engineChannels, samples);
        result.peakVoices = std::max (result.peakVoices, soundingVoices (engine));
        written = writer->writeFromFloatArrays (block.getArrayOfReadPointers(), outputChannels, samples);

        if (progress)
            progress (static_cast<double> (blockStart + samples) / static_cast<double> (std::max<int64_t> (1, totalSamples)));
    }
    written = written && writer->flush();
    writer.reset();  // closes the file

    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - started;
    if (! written || ! temporary.moveFileTo (options.output))
    {
        temporary.deleteFile();
        error = "cannot write output file: " + options.output.getFullPathName().toStdString();
        return false;
    }

    result.audioSeconds = static_cast<double> (totalSamples) / options.sampleRate;
    result.realtimeFactor = wall.count() > 0 ? result.audioSeconds / wall.count() : 0.0;
    return true;
}
}
