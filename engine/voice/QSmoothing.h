#pragma once

#include <cmath>

// Any thread. One step of the linear smoothing used for gains and the pitch-bend ratio: moves
// current toward target by step and lands on the target instead of overshooting it.
template <typename T>
T moveToward(T current, T target, T step)
{
    const T distance = target - current;
    if (std::fabs(distance) < step)
        return target;
    return distance > 0 ? current + step : current - step;
}
