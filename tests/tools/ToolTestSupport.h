#pragma once

// Small instruments and songs for the tools' tests: a looped sine WAV, a JSON description that
// plays it, and a MIDI file.
#include "WavFixture.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <cmath>
#include <numbers>

namespace tooltest
{
// One second of a 441 Hz sine (exactly 100 frames a period) with a loop over whole periods.
inline wavfixture::WavSpec sineWav()
{
    wavfixture::WavSpec wavFormat;
    wavFormat.channels = 1;
    wavFormat.frames = 44100;
    wavFormat.unityNote = 69;
    wavFormat.loops = {{4410, 44100 - 4410}};
    wavFormat.sample = [](uint64_t frame, int)
    { return static_cast<int64_t>(std::lround(12000.0 * std::sin(2.0 * std::numbers::pi * frame / 100.0))); };
    return wavFormat;
}

inline juce::String descriptionText(const juce::String& extraZoneKeys = {})
{
    return R"({ "name": "Sine", "requestedDiskStreaming": 0, "groups": [ { "name": "Main", "zones": [
        { "sample": "sine.wav", "keyLow": 0, "keyHigh": 127, "velocityLow": 0, "velocityHigh": 127)"
           + extraZoneKeys + " } ] } ] }";
}

// Writes sine.wav and description.json into the folder.
inline juce::File writeDescription(const wavfixture::TempFolder& folder, const juce::String& text = descriptionText())
{
    folder.write("sine.wav", sineWav());
    const juce::File description(juce::String(folder.file("description.json").string()));
    description.replaceWithText(text);
    return description;
}

// Notes as (key, start seconds, length seconds) at 120 bpm, written as a type 1 file.
inline juce::File writeSong(const wavfixture::TempFolder& folder, std::initializer_list<std::array<double, 3>> notes)
{
    juce::MidiMessageSequence track;
    constexpr double ticksPerSecond = 960.0;  // 480 ticks a beat at 120 bpm
    track.addEvent(juce::MidiMessage::tempoMetaEvent(500000), 0);
    for (const auto& n : notes)
    {
        track.addEvent(juce::MidiMessage::noteOn(1, static_cast<int>(n[0]), (juce::uint8)100), n[1] * ticksPerSecond);
        track.addEvent(juce::MidiMessage::noteOff(1, static_cast<int>(n[0])), (n[1] + n[2]) * ticksPerSecond);
    }
    track.updateMatchedPairs();
    juce::MidiFile song;
    song.setTicksPerQuarterNote(480);
    song.addTrack(track);
    const juce::File file(juce::String(folder.file("song.mid").string()));
    file.deleteFile();  // a FileOutputStream appends to what is there
    juce::FileOutputStream out(file);
    song.writeTo(out, 1);
    return file;
}
}  // namespace tooltest
