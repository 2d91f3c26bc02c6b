#include "platform/QRandom.h"

uint64_t QRandom::next()
{
    uint64_t z = state.fetch_add(0x9E3779B97F4A7C15ull, std::memory_order_relaxed) + 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

uint32_t QRandom::below(uint32_t n)
{
    if (n == 0)
        return 0;
    // Rejection instead of std::uniform_int_distribution: the same seed must give the same
    // zones on every standard library. Draws below the threshold would favour small results.
    const uint64_t threshold = (0 - static_cast<uint64_t>(n)) % n;
    for (;;)
    {
        const uint64_t draw = next();
        if (draw >= threshold)
            return static_cast<uint32_t>(draw % n);
    }
}
