#pragma once

#include "format/QSettings.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

// Everything a voice reads of the instrument that plays it, so that a voice is built from this
// alone. Two kinds of state:
//
// The run's pitch: for each sample of the run being rendered, the pitch-bend ratio after
// smoothing, whether that ratio was still moving, and the ratio the LFO adds to the pitch. The
// instrument steps its mix state for a whole run first and fills these; the voices then render
// the run reading them, so a voice renders the same samples whether it goes one sample or a run
// at a time. Audio thread only (the instrument's render writes it, its voices read it).
//
// The rest, which a voice reads when a note starts and while it streams: the settings record in
// force, the sample rate, the key a glide starts from, the pitch state as it is between runs, and
// the underrun count the streaming voices add to. The instrument keeps each current where it
// changes; the thread each is written on is noted with it.
struct QVoiceContext
{
    // Longest run the instrument renders at once.
    static constexpr int capacity = 512;

    std::array<float, capacity> pitchRatio{};     // pitch-bend ratio in force at each sample
    std::array<float, capacity> lfoPitchRatio{};  // 1 unless the LFO moves the pitch
    std::array<uint8_t, capacity> pitchMoving{};  // the bend ratio had not reached its target yet
    // The LFO depth of the run: while it is above 0 voices recompute their pitch every sample.
    float lfoDepth = 0.0f;
    // True when no entry of the run moves the pitch: every pitchRatio and lfoPitchRatio equal the
    // first, no pitchMoving is set and the depth is 0.
    bool pitchSteady = true;
    // True while the voices render; between samples (MIDI events) a voice starting a note reads
    // currentPitchRatio and lfoValue below instead.
    bool rendering = false;
    // The sample a voice rendering one sample at a time is at.
    int sample = 0;
    // Offline rendering: streaming voices wait for their buffers instead of playing silence.
    bool offline = false;

    // What a context starts with until its instrument points it at the record in force.
    static constexpr QInstrumentSettings defaultSettings{};

    // The instrument's settings record, read when a note starts (storage, stream buffer frames,
    // interpolation, velocity curve, play mode and glide, LFO target and depth). The message
    // thread writes the record itself; the pointer is set once, before any voice is built.
    const QInstrumentSettings* settings = &defaultSettings;
    // The rate times and glides use, never 0 or below. Message thread writes it.
    std::atomic<float> sampleRate{44100.0f};
    // The key a new sound glides from: the last note before the note being started. Audio thread.
    int glideOriginKey = 60;
    // The pitch-bend ratio after smoothing and the LFO's value after the last sample stepped: a
    // note starting between runs (rendering false) reads the pitch from these. Audio thread.
    float currentPitchRatio = 1.0f;
    float lfoValue = 0.0f;
    // Times a streaming voice entered a buffer whose refill had not landed. The voices add to it
    // on the audio thread; any thread reads it.
    mutable std::atomic<uint64_t> underruns{0};
    // A streaming voice posted a request the streaming thread has not been woken for yet. The
    // voices set it instead of waking the thread for every request; the instrument wakes the
    // thread once at the end of the block, and a voice about to wait for a fill wakes it at
    // once. Audio thread.
    mutable bool streamingWakeWanted = false;

    void pitchAt(int index, double& ratio, double& lfoRatio) const
    {
        const auto i = static_cast<size_t>(index);
        ratio = pitchRatio[i];
        lfoRatio = lfoPitchRatio[i];
    }
    // Whether a voice recomputes its increment after this sample (besides a glide of its own).
    bool recomputesPitchAt(int index) const { return pitchMoving[static_cast<size_t>(index)] != 0 || lfoDepth > 0.0f; }
};
