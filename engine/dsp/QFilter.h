#pragma once

#include "format/QEnums.h"

// One channel of the instrument's filter: a low- or high-pass biquad (Q = 1) in direct form I.
// Its history is never reset, so changing the cutoff while notes sound does not click. It
// computes in double: at 20 Hz the poles sit so close to 1 that float coefficients would
// move the gain near DC by about a percent.
class QFilter
{
public:
    // Message thread (update) or audio thread (controller 74). Sets the coefficients for the
    // type at cutoffHz; FilterType::None and unknown types leave them as they are. The cutoff
    // is kept below the Nyquist frequency, where the design would turn unstable.
    void setCoefficients(FilterType type, float cutoffHz, float sampleRate);

    // Audio thread. One sample in, one out.
    float process(float input);

private:
    // A fresh filter passes its input unchanged. Coefficients are normalised by a0.
    double b0 = 1.0;
    double b1 = 0.0;
    double b2 = 0.0;
    double a1 = 0.0;
    double a2 = 0.0;

    double x1 = 0.0;
    double x2 = 0.0;
    double y1 = 0.0;
    double y2 = 0.0;
};
