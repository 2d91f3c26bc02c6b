#pragma once

#include "format/QEnums.h"

// Any thread. The four-point interpolations of one channel at fraction f between y0 and y1,
// with ym1 the frame before y0 and y2 the one after y1. The sample-by-sample voice and the run
// renderer both use these, so they produce the same bits. T is float, or a vector of floats
// holding both channels of a frame: every lane goes through the same IEEE operations in the
// same order, so each lane's result equals the float one.
namespace interpolation
{
template <typename T>
[[gnu::always_inline]] inline T linear(T, T y0, T y1, T, float f)
{
    return y0 + (y1 - y0) * f;
}

// 4-point cubic Hermite.
template <typename T>
[[gnu::always_inline]] inline T hermite(T ym1, T y0, T y1, T y2, float f)
{
    const T c1 = (y1 - ym1) * 0.5f;
    const T c2 = ym1 - 2.5f * y0 + 2.0f * y1 - 0.5f * y2;
    const T c3 = 1.5f * (y0 - y1) + 0.5f * (y2 - ym1);
    return ((c3 * f + c2) * f + c1) * f + y0;
}

// 4-point, 3rd-order optimal polynomial for 2x oversampled input.
template <typename T>
[[gnu::always_inline]] inline T optimal(T ym1, T y0, T y1, T y2, float f)
{
    const float z = f - 0.5f;
    const T e1 = y0 + y1;
    const T o1 = y1 - y0;
    const T e2 = ym1 + y2;
    const T o2 = y2 - ym1;
    const T c0 = 0.45868972f * e1 + 0.04131402f * e2;
    const T c1 = 0.48068026f * o1 + 0.17577925f * o2;
    const T c2 = -0.246185f * e1 + 0.24614027f * e2;
    const T c3 = -0.36030924f * o1 + 0.10174986f * o2;
    return ((c3 * z + c2) * z + c1) * z + c0;
}

template <InterpolationQuality Quality, typename T>
[[gnu::always_inline]] inline T channel(T ym1, T y0, T y1, T y2, float f)
{
    if constexpr (Quality == InterpolationQuality::Low)
        return linear(ym1, y0, y1, y2, f);
    else if constexpr (Quality == InterpolationQuality::Mid)
        return hermite(ym1, y0, y1, y2, f);
    else
        return optimal(ym1, y0, y1, y2, f);
}
}  // namespace interpolation
