#pragma once

#include <cstdint>

// One queued MIDI message. The offset is the sample within the next rendered block at which the
// event takes effect; it is read as unsigned when applied, so a negative offset lands at the end
// of the block.
struct QMidiEvent
{
    uint8_t status = 0;  // message type in the high nibble, channel 0..15 in the low nibble
    uint8_t data1 = 0;
    uint8_t data2 = 0;
    uint8_t zero = 0;
    int32_t offset = 0;
};

static_assert(sizeof(QMidiEvent) == 8);
