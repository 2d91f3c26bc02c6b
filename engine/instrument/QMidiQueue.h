#pragma once

#include "instrument/QMidiEvent.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// The instrument's incoming MIDI: a fixed ring that any number of threads fill (the host's
// events from the audio thread, the panel's keyboard and controls from the message thread, a
// host calling from its own UI thread) and the audio thread empties at the start of each block.
// Nobody waits for anybody: a writer claims its slot with one compare-and-swap and publishes it,
// and the reader stops at the first slot not yet published, so an event still being written is
// taken at the next block, in order. A full ring drops the event and counts it; nothing on either
// side allocates after construction.
class QMidiQueue
{
public:
    explicit QMidiQueue(size_t capacityPowerOfTwo);

    QMidiQueue(const QMidiQueue&) = delete;
    QMidiQueue& operator=(const QMidiQueue&) = delete;

    // Any thread. False (and counted) when the ring is full.
    bool push(const QMidiEvent& event);

    // The one reading thread: appends the published events, oldest first, to a list that has
    // room for them (at most its spare capacity are taken, so it never grows).
    void popInto(std::vector<QMidiEvent>& list);

    // Any thread: events pushed and not yet taken (a writer still publishing counts).
    size_t size() const;
    // Any thread but the reader's (it allocates): a copy of the published waiting events, oldest
    // first. Exact when nobody writes or reads meanwhile.
    std::vector<QMidiEvent> snapshot() const;
    // Any thread: events refused because the ring was full, since construction.
    uint64_t dropped() const { return droppedCount.load(std::memory_order_relaxed); }

private:
    // A slot's sequence says whose turn it is: equal to a writer's position, the slot is free
    // for that writer; one past it, the event is published for the reader.
    struct Slot
    {
        std::atomic<uint64_t> sequence{0};
        std::atomic<uint64_t> packed{0};
    };

    static uint64_t pack(const QMidiEvent& event);
    static QMidiEvent unpack(uint64_t packed);

    const size_t mask;
    std::unique_ptr<Slot[]> slots;
    alignas(64) std::atomic<uint64_t> writePosition{0};
    alignas(64) std::atomic<uint64_t> readPosition{0};
    alignas(64) std::atomic<uint64_t> droppedCount{0};
};
