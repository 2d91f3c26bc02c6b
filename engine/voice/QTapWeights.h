#pragma once

#include "format/QEnums.h"

#include <xsimd/xsimd.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

// Any thread. The four-point interpolations of QInterpolation.h written as weights of the four
// frames around a position (y-1, y0, y1, y2), each weight a cubic in the fraction, evaluated for
// all four frames at once and applied to frames read as one vector. The result equals
// QInterpolation's to within float rounding. Vectors of four floats (SSE2, which every x86-64
// processor has), through xsimd.
namespace tapweights
{
using Arch = xsimd::sse2;
using Floats = xsimd::batch<float, Arch>;
using Ints = xsimd::batch<int32_t, Arch>;

// Four lanes from four values (the compiler makes a constant of constants).
[[gnu::always_inline]] inline Floats lanes(float a, float b, float c, float d)
{
    alignas(16) const float values[4] = {a, b, c, d};
    return Floats::load_aligned(values);
}

// The cubics' coefficients: a3 of the frames y-1, y0, y1, y2 first, then a2, a1 and a0. Mid is the
// Catmull-Rom spline, High the optimal 4-point polynomial (in the fraction - 0.5).
alignas(16) inline constexpr std::array<float, 16> midCoefficients = {-0.5f, 1.5f,  -1.5f, 0.5f,   //
                                                                      1.0f,  -2.5f, 2.0f,  -0.5f,  //
                                                                      -0.5f, 0.0f,  0.5f,  0.0f,   //
                                                                      0.0f,  1.0f,  0.0f,  0.0f};
alignas(16) inline constexpr std::array<float, 16> highCoefficients = {
    -0.10174986f, 0.36030924f,  -0.36030924f, 0.10174986f,  //
    0.24614027f,  -0.246185f,   -0.246185f,   0.24614027f,  //
    -0.17577925f, -0.48068026f, 0.48068026f,  0.17577925f,  //
    0.04131402f,  0.45868972f,  0.45868972f,  0.04131402f};

// w(t) = ((a3 t + a2) t + a1) t + a0 per frame; t is the fraction, or the fraction - 0.5 for
// the optimal polynomial.
template <InterpolationQuality Quality>
[[gnu::always_inline]] inline Floats weights(float fraction, bool exact)
{
    if (exact)
        return lanes(0.0f, 1.0f, 0.0f, 0.0f);  // on a frame: that frame, as interpolate reads it
    if constexpr (Quality == InterpolationQuality::Low)
    {
        const Floats t(fraction);
        return lanes(0.0f, -1.0f, 1.0f, 0.0f) * t + lanes(0.0f, 1.0f, 0.0f, 0.0f);
    }
    else
    {
        constexpr bool mid = Quality == InterpolationQuality::Mid;
        const auto& a = mid ? midCoefficients : highCoefficients;
        const auto row = [&a](int power) { return Floats::load_aligned(&a[(size_t)(4 * power)]); };
        const Floats t(mid ? fraction : fraction - 0.5f);
        return ((row(0) * t + row(1)) * t + row(2)) * t + row(3);
    }
}

// A coefficient in every lane, kept in memory whole so that the loop reads it as an operand.
struct alignas(16) Spread
{
    float lanes[4];
};

// Each coefficient of a table above in every lane.
constexpr std::array<Spread, 16> spread(const std::array<float, 16>& coefficients)
{
    std::array<Spread, 16> spread{};
    for (size_t i = 0; i < 16; ++i)
        spread[i] = {{coefficients[i], coefficients[i], coefficients[i], coefficients[i]}};
    return spread;
}
inline constexpr std::array<Spread, 16> midAcross = spread(midCoefficients);
inline constexpr std::array<Spread, 16> highAcross = spread(highCoefficients);

// The same weights for four output samples at once, one vector per frame (y-1, y0, y1, y2) with a
// lane per output: lane k of taps[j] is what weights(fraction k, exact k) gives in its lane j,
// computed with the same operations in the same order.
template <InterpolationQuality Quality>
[[gnu::always_inline]] inline void weightsAcross(const Floats& fraction, const xsimd::batch_bool<float, Arch>& exact,
                                                 Floats (&taps)[4])
{
    constexpr float onFrame[4] = {0.0f, 1.0f, 0.0f, 0.0f};
    if constexpr (Quality == InterpolationQuality::Low)
    {
        constexpr float a1[4] = {0.0f, -1.0f, 1.0f, 0.0f};
        for (int j = 0; j < 4; ++j)
            taps[j] = Floats(a1[j]) * fraction + Floats(onFrame[j]);
    }
    else
    {
        constexpr bool mid = Quality == InterpolationQuality::Mid;
        const auto& a = mid ? midAcross : highAcross;
        const auto c = [&a](int power, int frame)
        { return Floats::load_aligned(a[(size_t)(4 * power + frame)].lanes); };
        const Floats t = mid ? fraction : fraction - Floats(0.5f);
        for (int j = 0; j < 4; ++j)
            taps[j] = ((c(0, j) * t + c(1, j)) * t + c(2, j)) * t + c(3, j);
    }
    // Most voices never sit on a frame: their weights need no correction.
    if (xsimd::any(exact))
        for (int j = 0; j < 4; ++j)
            taps[j] = xsimd::select(exact, Floats(onFrame[j]), taps[j]);
}

// Frames readable from first: a mono 16-bit sound is read eight samples at a time.
template <bool Mono, typename Sample>
constexpr int64_t framesRead()
{
    return Mono && sizeof(Sample) == 2 ? 8 : 4;
}

// The weighted sum of the four frames from first on (first is y-1), per channel; a mono sound
// gives its value on both.
template <bool Mono>
[[gnu::always_inline]] inline void apply(const int16_t* frames, int64_t first, const Floats& w, float& left,
                                         float& right)
{
    if constexpr (Mono)
    {
        // Eight samples as four pairs: the low halves are y-1, y1, ..., the high halves y0, y2, ...
        const Ints pairs = Ints::load_unaligned(reinterpret_cast<const int32_t*>(frames + first));
        const Ints taps = xsimd::zip_lo((pairs << 16) >> 16, pairs >> 16);
        left = right = xsimd::hadd(xsimd::to_float(taps) * w);
    }
    else
    {
        // Four stereo frames, one per 32-bit lane: left in the low half, right in the high half.
        const Ints framePairs = Ints::load_unaligned(reinterpret_cast<const int32_t*>(frames + 2 * first));
        left = xsimd::hadd(xsimd::to_float((framePairs << 16) >> 16) * w);
        right = xsimd::hadd(xsimd::to_float(framePairs >> 16) * w);
    }
}

// Rows to columns: lane j of rows[k] becomes lane k of rows[j].
template <typename Lanes>
[[gnu::always_inline]] inline void transpose(Lanes (&rows)[4])
{
    using Wide =
        xsimd::batch<std::conditional_t<std::is_same_v<typename Lanes::value_type, float>, double, int64_t>, Arch>;
    const Wide low01 = xsimd::bitwise_cast<Wide>(xsimd::zip_lo(rows[0], rows[1]));
    const Wide high01 = xsimd::bitwise_cast<Wide>(xsimd::zip_hi(rows[0], rows[1]));
    const Wide low23 = xsimd::bitwise_cast<Wide>(xsimd::zip_lo(rows[2], rows[3]));
    const Wide high23 = xsimd::bitwise_cast<Wide>(xsimd::zip_hi(rows[2], rows[3]));
    rows[0] = xsimd::bitwise_cast<Lanes>(xsimd::zip_lo(low01, low23));
    rows[1] = xsimd::bitwise_cast<Lanes>(xsimd::zip_hi(low01, low23));
    rows[2] = xsimd::bitwise_cast<Lanes>(xsimd::zip_lo(high01, high23));
    rows[3] = xsimd::bitwise_cast<Lanes>(xsimd::zip_hi(high01, high23));
}

// The four frames from firsts[k] on (firsts[k] is y-1 of output k), as one vector per frame with
// a lane per output, for each channel; a mono sound gives its values on both.
template <bool Mono>
[[gnu::always_inline]] inline void columns(const int16_t* frames, const int64_t (&firsts)[4], Floats (&left)[4],
                                           Floats (&right)[4])
{
    Ints rows[4];
    for (int k = 0; k < 4; ++k)
    {
        if constexpr (Mono)
        {
            const Ints pairs = Ints::load_unaligned(reinterpret_cast<const int32_t*>(frames + firsts[k]));
            rows[k] = xsimd::zip_lo((pairs << 16) >> 16, pairs >> 16);
        }
        else
        {
            rows[k] = Ints::load_unaligned(reinterpret_cast<const int32_t*>(frames + 2 * firsts[k]));
        }
    }
    transpose(rows);
    for (int j = 0; j < 4; ++j)
    {
        if constexpr (Mono)
        {
            left[j] = right[j] = xsimd::to_float(rows[j]);
        }
        else
        {
            left[j] = xsimd::to_float((rows[j] << 16) >> 16);
            right[j] = xsimd::to_float(rows[j] >> 16);
        }
    }
}

template <bool Mono>
[[gnu::always_inline]] inline void columns(const float* frames, const int64_t (&firsts)[4], Floats (&left)[4],
                                           Floats (&right)[4])
{
    if constexpr (Mono)
    {
        for (int k = 0; k < 4; ++k)
            left[k] = Floats::load_unaligned(frames + firsts[k]);
        transpose(left);
        for (int j = 0; j < 4; ++j)
            right[j] = left[j];
    }
    else
    {
        alignas(16) float lefts[4][4];
        alignas(16) float rights[4][4];
        for (int k = 0; k < 4; ++k)
            for (int j = 0; j < 4; ++j)
            {
                lefts[j][k] = frames[2 * (firsts[k] + j)];
                rights[j][k] = frames[2 * (firsts[k] + j) + 1];
            }
        for (int j = 0; j < 4; ++j)
        {
            left[j] = Floats::load_aligned(lefts[j]);
            right[j] = Floats::load_aligned(rights[j]);
        }
    }
}

// The weighted sums of columns, summed in the order hadd sums one output's four products.
[[gnu::always_inline]] inline Floats weightedSum(const Floats (&taps)[4], const Floats (&frames)[4])
{
    return (taps[0] * frames[0] + taps[2] * frames[2]) + (taps[1] * frames[1] + taps[3] * frames[3]);
}

template <bool Mono>
[[gnu::always_inline]] inline void apply(const float* frames, int64_t first, const Floats& w, float& left, float& right)
{
    if constexpr (Mono)
    {
        left = right = xsimd::hadd(Floats::load_unaligned(frames + first) * w);
    }
    else
    {
        using Lanes = xsimd::batch<uint32_t, Arch>;
        const Floats front = Floats::load_unaligned(frames + 2 * first);     // y-1, y0
        const Floats back = Floats::load_unaligned(frames + 2 * first + 4);  // y1, y2
        const Floats sums = front * xsimd::swizzle(w, xsimd::batch_constant<Lanes, 0, 0, 1, 1>())
                            + back * xsimd::swizzle(w, xsimd::batch_constant<Lanes, 2, 2, 3, 3>());
        alignas(16) float lanes[4];
        (sums + xsimd::swizzle(sums, xsimd::batch_constant<Lanes, 2, 3, 0, 1>())).store_aligned(lanes);
        left = lanes[0];
        right = lanes[1];
    }
}
}  // namespace tapweights
