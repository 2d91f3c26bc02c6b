#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// What a voice reads from its instrument while it renders, for each sample of the run being
// rendered: the pitch-bend ratio after smoothing, whether that ratio was still moving, and the
// ratio the LFO adds to the pitch. The instrument steps its mix state for a whole run first and
// fills these; the voices then render the run reading them, so a voice needs no instrument to
// render and renders the same samples whether it goes one sample or a run at a time.
//
// Audio thread only (the instrument's render writes it, its voices read it).
struct QVoiceContext
{
    // Longest run the instrument renders at once.
    static constexpr int capacity = 128;

    std::array<float, capacity> pitchRatio{};     // pitch-bend ratio in force at each sample
    std::array<float, capacity> lfoPitchRatio{};  // 1 unless the LFO moves the pitch
    std::array<uint8_t, capacity> pitchMoving{};  // the bend ratio had not reached its target yet
    // The LFO depth of the run: while it is above 0 voices recompute their pitch every sample.
    float lfoDepth = 0.0f;
    // True when no entry of the run moves the pitch: every pitchRatio and lfoPitchRatio equal the
    // first, no pitchMoving is set and the depth is 0.
    bool pitchSteady = true;
    // True while the voices render; between samples (MIDI events) a voice starting a note reads
    // the instrument's pitch state as it is at that moment instead.
    bool rendering = false;
    // The sample a voice rendering one sample at a time is at.
    int sample = 0;
    // Offline rendering: streaming voices wait for their buffers instead of playing silence.
    bool offline = false;

    void pitchAt(int index, double& ratio, double& lfoRatio) const
    {
        const auto i = static_cast<size_t>(index);
        ratio = pitchRatio[i];
        lfoRatio = lfoPitchRatio[i];
    }
    // Whether a voice recomputes its increment after this sample (besides a glide of its own).
    bool recomputesPitchAt(int index) const { return pitchMoving[static_cast<size_t>(index)] != 0 || lfoDepth > 0.0f; }
};
