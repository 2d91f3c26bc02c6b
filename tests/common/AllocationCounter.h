#pragma once

#include <cstddef>

// Counts the heap allocations the current thread makes while a counter is alive, so a test can
// prove that the audio path allocates nothing. Linking tests/common replaces the global
// operator new and delete (every form, the nothrow ones included) with counting versions over
// malloc and free.
class AllocationCounter
{
public:
    AllocationCounter();
    ~AllocationCounter();
    AllocationCounter(const AllocationCounter&) = delete;
    AllocationCounter& operator=(const AllocationCounter&) = delete;

    // Allocations this thread made since the counter was made, and the largest of them in bytes.
    int count() const;
    std::size_t largest() const;
};
