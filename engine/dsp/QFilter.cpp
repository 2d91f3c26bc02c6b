#include "dsp/QFilter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace
{
// Highest cutoff as a fraction of the sample rate. At or above half the rate the angle passes
// pi, sin turns negative and the poles leave the unit circle; at 20 kHz this only bites for
// sample rates below about 41 kHz.
constexpr double maxCutoffFraction = 0.49;
}  // namespace

void QFilter::setCoefficients(FilterType type, float cutoffHz, float sampleRate)
{
    if (type != FilterType::LowPass && type != FilterType::HighPass)
        return;
    const double rate = std::isfinite(sampleRate) && sampleRate > 0.0f ? sampleRate : 44100.0;
    const double hz =
        std::isnan(cutoffHz) ? 1.0 : std::clamp(static_cast<double>(cutoffHz), 1.0, rate * maxCutoffFraction);
    const double w = 2.0 * std::numbers::pi * hz / rate;
    const double cosW = std::cos(w);
    const double alpha = std::sin(w) / 2.0;  // Q = 1
    const double a0 = 1.0 + alpha;
    const double edge = type == FilterType::LowPass ? (1.0 - cosW) / 2.0 : (1.0 + cosW) / 2.0;
    const double middle = type == FilterType::LowPass ? 1.0 - cosW : -(1.0 + cosW);
    b0 = edge / a0;
    b1 = middle / a0;
    b2 = edge / a0;
    a1 = -2.0 * cosW / a0;
    a2 = (1.0 - alpha) / a0;
}

float QFilter::process(float input)
{
    const double output = b0 * input + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    x2 = x1;
    x1 = input;
    y2 = y1;
    y1 = output;
    return static_cast<float>(output);
}
