#pragma once

// Measurements for comparing two renders of the same notes: where a note starts, its
// fundamental, and the shape of its loudness over time.
#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>
#include <vector>

namespace analysis
{
struct Mono
{
    std::vector<float> samples;
    double rate = 44100.0;

    double seconds() const { return static_cast<double>(samples.size()) / rate; }
    int64_t at(double time) const
    {
        return std::clamp<int64_t>(std::llround(time * rate), 0, static_cast<int64_t>(samples.size()));
    }
};

// The channels of a WAV file averaged into one; empty when the file cannot be read.
inline Mono readMono(const juce::File& file)
{
    Mono mono;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader(wav.createReaderFor(file.createInputStream().release(), true));
    if (reader == nullptr || reader->numChannels == 0)
        return mono;
    const auto frames = static_cast<int>(reader->lengthInSamples);
    juce::AudioBuffer<float> buffer(static_cast<int>(reader->numChannels), frames);
    reader->read(&buffer, 0, frames, 0, true, true);
    mono.rate = reader->sampleRate;
    mono.samples.assign(static_cast<size_t>(frames), 0.0f);
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < frames; ++i)
            mono.samples[static_cast<size_t>(i)] +=
                buffer.getSample(c, i) / static_cast<float>(buffer.getNumChannels());
    return mono;
}

// RMS of consecutive windows of `window` seconds from `from` to `to`.
inline std::vector<double> rmsEnvelope(const Mono& m, double from, double to, double window)
{
    std::vector<double> envelope;
    const auto step = std::max<int64_t>(1, std::llround(window * m.rate));
    for (auto i = m.at(from); i + step <= m.at(to); i += step)
    {
        double sum = 0.0;
        for (auto j = i; j < i + step; ++j)
            sum += static_cast<double>(m.samples[static_cast<size_t>(j)]) * m.samples[static_cast<size_t>(j)];
        envelope.push_back(std::sqrt(sum / static_cast<double>(step)));
    }
    return envelope;
}

inline double rms(const Mono& m, double from, double to)
{
    const auto envelope = rmsEnvelope(m, from, to, to - from);
    return envelope.empty() ? 0.0 : envelope.front();
}

inline double decibels(double amplitude)
{
    return 20.0 * std::log10(std::max(amplitude, 1e-12));
}

// The first moment in [from, from + span) at which the signal leaves what was sounding just
// before `from`: the first sample whose magnitude exceeds both three times the loudest sample of
// the 20 ms before `from` and `fraction` (3 %) of the loudest sample in the span. Sample by
// sample, so the answer does not depend on how a window meets the waveform's period; relative to
// what went before, so a note starting over another's release tail is still found. A lower
// fraction finds the start of a slow attack before its first loud crest.
inline std::optional<double> onset(const Mono& m, double from, double span, float fraction = 0.03f)
{
    const auto loudest = [&m](int64_t a, int64_t b)
    {
        float peak = 0.0f;
        for (auto i = a; i < b; ++i)
            peak = std::max(peak, std::abs(m.samples[static_cast<size_t>(i)]));
        return peak;
    };
    const auto first = m.at(from), last = m.at(from + span);
    const float threshold = std::max(3.0f * loudest(m.at(from - 0.02), first), fraction * loudest(first, last));
    if (threshold <= 1.0e-6f)
        return std::nullopt;
    for (auto i = first; i < last; ++i)
        if (std::abs(m.samples[static_cast<size_t>(i)]) > threshold)
            return static_cast<double>(i) / m.rate;
    return std::nullopt;
}

// The fundamental of a steady stretch, in Hz, found as the strongest normalised autocorrelation
// peak at a period between half an octave below and half an octave above `expectedHz` (so a
// sound at the wrong pitch by up to six semitones still shows where it is, and octave errors of
// the method are excluded), refined by a parabola through the peak. Nullopt when no period in
// that range repeats convincingly.
inline std::optional<double> fundamental(const Mono& m, double from, double to, double expectedHz)
{
    const auto first = m.at(from);
    const auto length = m.at(to) - first;
    const int shortest = static_cast<int>(std::floor(m.rate / (expectedHz * std::sqrt(2.0))));
    const int longest = static_cast<int>(std::ceil(m.rate / (expectedHz / std::sqrt(2.0))));
    if (shortest < 2 || length <= 2 * longest)
        return std::nullopt;

    const auto* x = m.samples.data() + first;
    const auto n = length - longest - 1;
    const auto correlation = [&](int lag)
    {
        double xy = 0.0, xx = 0.0, yy = 0.0;
        for (int64_t i = 0; i < n; ++i)
        {
            xy += static_cast<double>(x[i]) * x[i + lag];
            xx += static_cast<double>(x[i]) * x[i];
            yy += static_cast<double>(x[i + lag]) * x[i + lag];
        }
        return xx > 0.0 && yy > 0.0 ? xy / std::sqrt(xx * yy) : 0.0;
    };
    std::vector<double> r(static_cast<size_t>(longest + 2));
    for (int lag = shortest - 1; lag <= longest + 1; ++lag)
        r[static_cast<size_t>(lag)] = correlation(lag);

    int best = -1;
    for (int lag = shortest; lag <= longest; ++lag)
        if (r[static_cast<size_t>(lag)] >= r[static_cast<size_t>(lag - 1)]
            && r[static_cast<size_t>(lag)] >= r[static_cast<size_t>(lag + 1)]
            && (best < 0 || r[static_cast<size_t>(lag)] > r[static_cast<size_t>(best)]))
            best = lag;
    if (best < 0 || r[static_cast<size_t>(best)] < 0.5)
        return std::nullopt;

    const double a = r[static_cast<size_t>(best - 1)], b = r[static_cast<size_t>(best)],
                 c = r[static_cast<size_t>(best + 1)];
    const double denominator = a - 2.0 * b + c;
    const double shift = denominator != 0.0 ? 0.5 * (a - c) / denominator : 0.0;
    return m.rate / (best + shift);
}

inline double cents(double hz, double referenceHz)
{
    return 1200.0 * std::log2(hz / referenceHz);
}

// Pearson correlation of two sequences over their common length.
inline double correlation(const std::vector<double>& a, const std::vector<double>& b)
{
    const auto n = std::min(a.size(), b.size());
    if (n < 2)
        return 0.0;
    const double ma =
        std::accumulate(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(n), 0.0) / static_cast<double>(n);
    const double mb =
        std::accumulate(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n), 0.0) / static_cast<double>(n);
    double ab = 0.0, aa = 0.0, bb = 0.0;
    for (size_t i = 0; i < n; ++i)
    {
        ab += (a[i] - ma) * (b[i] - mb);
        aa += (a[i] - ma) * (a[i] - ma);
        bb += (b[i] - mb) * (b[i] - mb);
    }
    return aa > 0.0 && bb > 0.0 ? ab / std::sqrt(aa * bb) : 0.0;
}

// An RMS envelope in dB relative to its own loudest window, floored at `floorDb`, so that two
// renders at different overall levels compare by shape alone.
inline std::vector<double> relativeDb(const std::vector<double>& envelope, double floorDb)
{
    const double peak = envelope.empty() ? 0.0 : *std::max_element(envelope.begin(), envelope.end());
    std::vector<double> db;
    for (const double v : envelope)
        db.push_back(peak > 0.0 && v > 0.0 ? std::max(floorDb, 20.0 * std::log10(v / peak)) : floorDb);
    return db;
}
}  // namespace analysis
