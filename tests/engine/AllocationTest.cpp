#include "QInstrument.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

// Counts heap allocations made by the current thread while counting is on, so a test can prove
// that the audio path allocates nothing.
namespace
{
thread_local bool countAllocations = false;
thread_local int allocationsSeen = 0;

void* allocate(std::size_t size)
{
    if (countAllocations)
        ++allocationsSeen;
    if (void* memory = std::malloc(size == 0 ? 1 : size))
        return memory;
    throw std::bad_alloc();
}

class AllocationCounter
{
public:
    AllocationCounter()
    {
        allocationsSeen = 0;
        countAllocations = true;
    }
    ~AllocationCounter() { countAllocations = false; }
    int count() const { return allocationsSeen; }
};
} // namespace

void* operator new(std::size_t size)
{
    return allocate(size);
}
void* operator new[](std::size_t size)
{
    return allocate(size);
}
void operator delete(void* memory) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory) noexcept
{
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept
{
    std::free(memory);
}

TEST(AudioPath, RenderAndQueueingAllocateNothing)
{
    QInstrument instrument;
    std::vector<float> left(512);
    std::vector<float> right(512);
    float* outputs[] = {left.data(), right.data()};
    instrument.render(outputs, 2, 512);  // the first block may settle lazily built state

    AllocationCounter counter;
    for (int block = 0; block < 8; ++block)
    {
        for (int note = 0; note < 64; ++note)
            instrument.queueMidi(0x90, 0, note, 100, note);
        instrument.queueMidiBytes(0xE0, 0, 64, 100);
        instrument.releaseVoices(false, true);
        instrument.render(outputs, 2, 512);
    }
    EXPECT_EQ(counter.count(), 0);
}
