#pragma once

#include <juce_core/juce_core.h>

#include "format/QEnums.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Plays a MIDI file through an instrument faster than real time and writes the result as WAV:
// the engine of qse-render, also used by tests.
namespace OfflineRender
{
struct Options
{
    juce::File instrument;
    juce::File midi;
    juce::File output;
    double sampleRate = 44100.0;
    int blockSize = 512;
    double tailSeconds = 2.0;
    std::optional<uint64_t> seed;
    bool allOutputs = false;     // all 32 channels, else "Output 1" as stereo
    int bitsPerSample = 24;      // 16, 24, or 32 for floating point
    bool throughPlugin = false;  // played by the plug-in's processor, as a host bounces offline
    // For a SoundFont bank: the preset (bank, program); without one the bank's first.
    std::optional<std::pair<int, int>> preset;
    // Overrides of the instrument's own settings, for measuring at a chosen polyphony and
    // interpolation (engine path only).
    std::optional<int> voices;
    std::optional<InterpolationQuality> quality;
};

struct Result
{
    double audioSeconds = 0.0;
    double realtimeFactor = 0.0;              // seconds of audio per second of wall time
    int peakVoices = 0;                       // most voices sounding at the end of any block
    std::vector<std::string> importWarnings;  // what an imported source could not carry over
};

// One MIDI message at its sample position from the start of the song.
struct TimedEvent
{
    int64_t sample = 0;
    uint8_t bytes[3]{};
};

// Reads a Standard MIDI File (type 0 or 1, tempo changes honoured) into engine-ready events in
// time order; meta and system exclusive events are dropped. False with error when unreadable.
bool readMidi(const juce::File& file, double sampleRate, std::vector<TimedEvent>& events, std::string& error);

// Renders options.midi through options.instrument into options.output. The output file is
// written beside the target first and only replaces it when everything succeeded.
bool render(const Options& options, Result& result, std::string& error,
            const std::function<void(double fraction)>& progress = {});
}  // namespace OfflineRender
