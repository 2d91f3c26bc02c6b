#pragma once

#include <algorithm>
#include <cmath>

// Settings arrive from files, saved states, host parameters and panels: strangers' numbers. The
// engine's formulas stay finite only within sane ranges, so values are brought into them where
// they are used; NaN takes the fallback, infinities the nearer end.
inline float clampSetting(float value, float lowest, float highest, float fallback)
{
    if (std::isnan(value))
        return fallback;
    return std::clamp(value, lowest, highest);
}
