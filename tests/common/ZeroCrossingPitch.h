#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// The pitch of a plain periodic tone: upward zero crossings per second of one channel, counted
// from the first crossing to the last so that partial periods at the ends do not count.
inline double frequencyOf(const juce::AudioBuffer<float>& audio, int channel, double rate)
{
    const float* samples = audio.getReadPointer(channel);
    int first = -1, last = -1, crossings = 0;
    for (int i = 1; i < audio.getNumSamples(); ++i)
        if (samples[i - 1] < 0.0f && samples[i] >= 0.0f)
        {
            crossings += first >= 0 ? 1 : 0;
            first = first < 0 ? i : first;
            last = i;
        }
    return crossings == 0 ? 0.0 : rate * crossings / (last - first);
}
