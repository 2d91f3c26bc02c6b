#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// The few calls that differ between the platforms the engine runs on. Everything else in the
// engine is standard C++. Paths are UTF-8 throughout.
namespace QPlatform
{
// Any thread (never audio). fopen on a UTF-8 path; null when it cannot be opened.
std::FILE* openFile(const std::string& utf8Path, const char* mode);

// Any thread (never audio). Opens a file a stranger's file or description names, for reading,
// only if it is a regular file: a device, FIFO, socket or folder is refused without being read
// (and a FIFO without waiting for a writer). Null when refused or not opened.
std::FILE* openRegularFile(const std::string& utf8Path);

// Any thread (never audio). The whole of such a file, if it holds at most maxBytes; false with
// the reason ("not a regular file", "larger than N bytes", "cannot be read") otherwise.
bool readRegularFile(const std::string& utf8Path, uint64_t maxBytes, std::string& contents, std::string& why);
bool readRegularFile(const std::string& utf8Path, uint64_t maxBytes, std::vector<uint8_t>& contents, std::string& why);

// Any thread. Instrument files store folder separators as '\'; map them to what the platform
// opens.
std::string nativePath(const std::string& storedName);

// Message thread, at start-up. Lets the process keep at least that many files open at once
// (each streaming zone may hold one); false when the limit could not be raised that far.
bool raiseOpenFileLimit(int atLeast);

// Any thread. Full path of the module (shared library or executable) that contains the engine;
// empty when it cannot be found.
std::string modulePath();

// Main thread of a program. The program's arguments (argv[0] first) in UTF-8. Windows hands main
// its arguments in the ANSI code page, which loses names outside it, so there they are read from
// the wide command line instead.
std::vector<std::string> commandLineArguments(int argc, const char* const* argv);

// Any thread, including audio. Monotonic milliseconds.
double nowMilliseconds();

// Audio thread, at the entry of a callback: flush denormals to zero for the scope, restoring
// the caller's mode afterwards. A no-op on processors without the control word.
class ScopedDenormalsOff
{
public:
    ScopedDenormalsOff();
    ~ScopedDenormalsOff();
    ScopedDenormalsOff(const ScopedDenormalsOff&) = delete;
    ScopedDenormalsOff& operator=(const ScopedDenormalsOff&) = delete;

private:
    [[maybe_unused]] unsigned int previousMode = 0;
};

// Any thread: sets flush-to-zero and denormals-are-zero for the calling thread and leaves them set.
void setFlushDenormals();

// Waiting on an atomic word until another thread changes it and wakes the waiter: what
// std::atomic::wait and notify do, except that on Windows they go to the system's address
// waits. The C++ library of the Windows compiler has no such wait of its own and falls back on
// a shared table of condition variables that can miss a wake-up, leaving the waiter asleep for
// good.
#if defined(_WIN32)
namespace detail
{
// The system's calls behind the two templates below, with the same threads allowed.
void waitOnAddress(const volatile void* address, const void* expected, std::size_t size);
void wakeByAddress(const volatile void* address, bool all);
}  // namespace detail
#endif

// Any thread but audio: blocks while `word` still holds `expected` (returns at once otherwise);
// may also return without a change, so callers look again.
template <typename T>
void waitWhileEqual(const std::atomic<T>& word, T expected, std::memory_order order)
{
#if defined(_WIN32)
    static_assert(sizeof(std::atomic<T>) == sizeof(T) && std::atomic<T>::is_always_lock_free);
    (void)order;
    detail::waitOnAddress(&word, &expected, sizeof(T));
#else
    word.wait(expected, order);
#endif
}

// Any thread, including audio: never blocks. Wakes one or all threads waiting on `word`.
template <typename T>
void wakeWaiters(std::atomic<T>& word, bool all)
{
#if defined(_WIN32)
    detail::wakeByAddress(&word, all);
#else
    if (all)
        word.notify_all();
    else
        word.notify_one();
#endif
}
}  // namespace QPlatform
