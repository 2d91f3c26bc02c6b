#pragma once

#include <atomic>
#include <cstdint>

// Process-wide random source for zone selection. Several audio threads (one per plug-in
// instance) draw at once, so the state is a single atomic counter stepped with fetch_add and
// mixed with splitmix64: no lock, and every caller gets a distinct draw.
class QRandom
{
public:
    // Any thread. Restarts the sequence, for reproducible offline renders.
    void seed(uint64_t value) { state.store(value, std::memory_order_relaxed); }

    // Any thread. Next 64-bit draw.
    uint64_t next();

    // Any thread. Uniform integer in [0, n); 0 when n is 0.
    uint32_t below(uint32_t n);

private:
    std::atomic<uint64_t> state{0};
};
