#pragma once

#include <cstdio>
#include <string>

// The few calls that differ between the platforms the engine runs on. Everything else in the
// engine is standard C++. Paths are UTF-8 throughout.
namespace QPlatform
{
// Any thread (never audio). fopen on a UTF-8 path; null when it cannot be opened.
std::FILE* openFile(const std::string& utf8Path, const char* mode);

// Any thread. Instrument files store folder separators as '\'; map them to what the platform
// opens.
std::string nativePath(const std::string& storedName);

// Message thread, at start-up. Lets the process keep at least that many files open at once
// (each streaming zone may hold one); false when the limit could not be raised that far.
bool raiseOpenFileLimit(int atLeast);

// Any thread. Full path of the module (shared library or executable) that contains the engine;
// empty when it cannot be found.
std::string modulePath();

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
} // namespace QPlatform
