#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

// Settings arrive from files, saved states, host parameters and panels: strangers' numbers. The
// engine's formulas stay finite only within sane ranges, so values are brought into them where
// they are used; NaN takes the fallback, infinities the nearer end. A subnormal is zero here on
// every thread: a thread that flushes them would otherwise read it as zero and one that does not
// would keep it, so the same saved state would restore to different bytes on different threads.
inline float clampSetting(float value, float lowest, float highest, float fallback)
{
    if (std::isnan(value))
        return fallback;
    // Told by its bits: a thread that treats subnormals as zero would classify it as zero too.
    const auto bits = std::bit_cast<std::uint32_t>(value);
    if ((bits & 0x7F800000u) == 0 && (bits & 0x007FFFFFu) != 0)
        value = std::copysign(0.0f, value);
    return std::clamp(value, lowest, highest);
}
