/*
 * Replaces the global new and delete with versions over malloc and free that tally a thread's
 * allocations while counting is on. Constructing a counter zeroes the tallies and starts counting;
 * destroying it stops. The tallies belong to the thread, not the object, so a second counter on
 * the same thread restarts them, and results must be read on the thread that made the counter.
 */
#include "AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace
{
thread_local bool countAllocations = false;
thread_local int allocationsSeen = 0;
thread_local std::size_t largestSeen = 0;

void* allocate(std::size_t size)
{
    if (countAllocations)
    {
        // Requests of 16, 64 and 32 bytes leave a count of 3 and a largest of 64.
        ++allocationsSeen;
        largestSeen = size > largestSeen ? size : largestSeen;
    }
    // malloc(0) may return null, which would be mistaken here for exhausted memory, so an empty
    // request takes one byte.
    if (void* memory = std::malloc(size == 0 ? 1 : size))
        return memory;
    throw std::bad_alloc();
}
}  // namespace

AllocationCounter::AllocationCounter()
{
    allocationsSeen = 0;
    largestSeen = 0;
    countAllocations = true;
}

AllocationCounter::~AllocationCounter()
{
    countAllocations = false;
}

int AllocationCounter::count() const
{
    return allocationsSeen;
}

std::size_t AllocationCounter::largest() const
{
    return largestSeen;
}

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

// The standard library's temporary buffers (stable_sort among others) use the nothrow forms;
// left to the runtime they would pair its allocator with the free above.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    if (countAllocations)
        ++allocationsSeen;
    // A failed malloc passes its null straight to the caller, as the nothrow forms must not throw.
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept
{
    return operator new(size, tag);
}
void operator delete(void* memory, const std::nothrow_t&) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory, const std::nothrow_t&) noexcept
{
    std::free(memory);
}
