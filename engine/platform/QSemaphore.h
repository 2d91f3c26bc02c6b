#pragma once

#include <atomic>

// Counting semaphore that wakes the streaming thread. Posting never blocks and takes no lock,
// so the audio thread may post; requests beyond the maximum are dropped, because one wake-up
// serves every outstanding request anyway.
class QSemaphore
{
public:
    static constexpr int maximumCount = 999;

    // Any thread, including audio. Returns false when the count is already at its maximum.
    bool post();

    // Streaming thread: waits until the count is above zero, then takes one.
    void acquire();

    // Any thread: takes one if available, never waits.
    bool tryAcquire();

    // Any thread.
    int count() const { return value.load(std::memory_order_acquire); }

    // Message or loader thread, only while nobody posts or waits: a fresh start at zero.
    void reset() { value.store(0, std::memory_order_release); }

private:
    std::atomic<int> value{0};
};
