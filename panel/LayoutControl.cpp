/*
 * Limits an int binding to a channel: 0 gives 1, 20 gives 16.
 */
#include "LayoutControl.h"

#include <algorithm>

std::optional<int> LayoutControl::midiChannel() const
{
    if (!binding.isInt())
        return std::nullopt;
    return std::clamp(static_cast<int>(binding), 1, 16);
}
