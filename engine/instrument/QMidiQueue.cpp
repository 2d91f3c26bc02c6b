/*
 * Carries MIDI events from many writers to one reader through a ring whose slots change hands by
 * sequence number. push claims a position, stores the packed event and marks the slot published;
 * popInto takes it and marks the slot free for one lap later. Positions only grow, and masking one
 * gives its slot.
 */
#include "instrument/QMidiQueue.h"

#include <bit>
#include <cassert>

QMidiQueue::QMidiQueue(size_t capacityPowerOfTwo)
    : mask(capacityPowerOfTwo - 1), slots(std::make_unique<Slot[]>(capacityPowerOfTwo))
{
    // Masking equals a remainder only for powers of two. With a single slot, "published at p" and
    // "free for p + 1" would be the same number.
    assert(capacityPowerOfTwo >= 2 && (capacityPowerOfTwo & mask) == 0);
    for (size_t i = 0; i < capacityPowerOfTwo; ++i)
        slots[i].sequence.store(i, std::memory_order_relaxed);
}

uint64_t QMidiQueue::pack(const QMidiEvent& event)
{
    // Packing the eight bytes into one word lets a single atomic hold the whole event.
    return std::bit_cast<uint64_t>(event);
}

QMidiEvent QMidiQueue::unpack(uint64_t packed)
{
    return std::bit_cast<QMidiEvent>(packed);
}

bool QMidiQueue::push(const QMidiEvent& event)
{
    uint64_t position = writePosition.load(std::memory_order_relaxed);
    for (;;)
    {
        Slot& slot = slots[position & mask];
        const uint64_t sequence = slot.sequence.load(std::memory_order_acquire);
        // With four slots, position 4 maps to slot 0: sequence 4 gives 0 (free), sequence 1 gives
        // -3 (event 0 not yet taken). A positive lead means position is stale.
        const auto lead = static_cast<int64_t>(sequence - position);
        if (lead == 0)
        {
            // Free for this position: claim it, unless another writer got there first.
            if (writePosition.compare_exchange_weak(position, position + 1, std::memory_order_relaxed))
            {
                slot.packed.store(pack(event), std::memory_order_relaxed);
                // Must follow the event store: the release pairs with the reader's acquire, which
                // otherwise could see the new sequence with old data.
                slot.sequence.store(position + 1, std::memory_order_release);
                return true;
            }
        }
        else if (lead < 0)
        {
            // The reader has not taken this slot's previous event: the ring is full.
            droppedCount.fetch_add(1, std::memory_order_relaxed);
            return false;
        }
        else
        {
            position = writePosition.load(std::memory_order_relaxed);
        }
    }
}

void QMidiQueue::popInto(std::vector<QMidiEvent>& list)
{
    uint64_t position = readPosition.load(std::memory_order_relaxed);
    while (list.size() < list.capacity())
    {
        Slot& slot = slots[position & mask];
        if (slot.sequence.load(std::memory_order_acquire) != position + 1)
            break;  // empty, or its writer is still publishing it
        list.push_back(unpack(slot.packed.load(std::memory_order_relaxed)));
        // Free the slot for the writer one lap ahead.
        slot.sequence.store(position + mask + 1, std::memory_order_release);
        ++position;
    }
    // Writers never look at this; they go by the slots' sequences. It serves size and snapshot.
    readPosition.store(position, std::memory_order_release);
}

size_t QMidiQueue::size() const
{
    const uint64_t read = readPosition.load(std::memory_order_acquire);
    const uint64_t written = writePosition.load(std::memory_order_acquire);
    return written > read ? static_cast<size_t>(written - read) : 0;
}

std::vector<QMidiEvent> QMidiQueue::snapshot() const
{
    std::vector<QMidiEvent> events;
    uint64_t position = readPosition.load(std::memory_order_acquire);
    const uint64_t written = writePosition.load(std::memory_order_acquire);
    for (; position < written; ++position)
    {
        const Slot& slot = slots[position & mask];
        // Also stops when the reader has meanwhile freed this slot, so the copy may come out
        // shorter.
        if (slot.sequence.load(std::memory_order_acquire) != position + 1)
            break;
        events.push_back(unpack(slot.packed.load(std::memory_order_relaxed)));
    }
    return events;
}
