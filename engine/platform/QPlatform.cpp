#include "platform/QPlatform.h"

#include <algorithm>
#include <chrono>

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// windows.h first: shellapi.h needs its types.
#include <shellapi.h>
#else
#include <climits>
#include <cstdlib>
#include <dlfcn.h>
#include <sys/resource.h>
#endif

#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86)
#include <xmmintrin.h>
#define TESSALINE_HAS_MXCSR 1
#endif

namespace QPlatform
{
namespace
{
#if defined(TESSALINE_HAS_MXCSR)
// Flush-to-zero (bit 15) and denormals-are-zero (bit 6).
constexpr unsigned int denormalBits = 0x8040;
#endif

#if defined(_WIN32)
std::wstring widen(const std::string& utf8)
{
    if (utf8.empty())
        return {};
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(std::max(length, 0)), L'\0');
    if (length > 0)
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
    return wide;
}

std::string narrow(const std::wstring& wide)
{
    if (wide.empty())
        return {};
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(std::max(length, 0)), '\0');
    if (length > 0)
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), length, nullptr,
                            nullptr);
    return utf8;
}
#endif
}  // namespace

std::FILE* openFile(const std::string& utf8Path, const char* mode)
{
    if (utf8Path.empty() || mode == nullptr)
        return nullptr;
#if defined(_WIN32)
    // The narrow fopen would read the path in the ANSI code page and miss non-ASCII names.
    return _wfopen(widen(utf8Path).c_str(), widen(mode).c_str());
#else
    return std::fopen(utf8Path.c_str(), mode);
#endif
}

std::string nativePath(const std::string& storedName)
{
#if defined(_WIN32)
    return storedName;
#else
    std::string path = storedName;
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
#endif
}

bool raiseOpenFileLimit(int atLeast)
{
#if defined(_WIN32)
    return _setmaxstdio(atLeast) != -1;
#else
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return false;
    const rlim_t wanted = static_cast<rlim_t>(std::max(atLeast, 0));
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < wanted)
    {
        // Raising the soft limit needs no privilege as long as it stays within the hard limit.
        limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, limit.rlim_max);
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
            return false;
    }
    return limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= wanted;
#endif
}

std::string modulePath()
{
#if defined(_WIN32)
    HMODULE module = nullptr;
    // Asking by the address of a function in this library finds the plug-in module, not the
    // host executable.
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&modulePath), &module))
        return {};
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;)
    {
        const DWORD length = GetModuleFileNameW(module, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0)
            return {};
        if (length < buffer.size())
        {
            buffer.resize(length);
            return narrow(buffer);
        }
        buffer.resize(buffer.size() * 2);  // truncated: long paths need a larger buffer
    }
#else
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&modulePath), &info) == 0 || info.dli_fname == nullptr)
        return {};
    // The loader may report the name it was given (relative for an executable); resolve it so
    // that folders derived from it stay valid after the working directory changes.
    char resolved[PATH_MAX];
    if (realpath(info.dli_fname, resolved) != nullptr)
        return resolved;
    return info.dli_fname;
#endif
}

std::vector<std::string> commandLineArguments(int argc, const char* const* argv)
{
#if defined(_WIN32)
    int count = 0;
    if (LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count))
    {
        std::vector<std::string> arguments;
        arguments.reserve(static_cast<size_t>(std::max(count, 0)));
        for (int i = 0; i < count; ++i)
            arguments.push_back(narrow(wide[i]));
        LocalFree(wide);
        return arguments;
    }
#endif
    std::vector<std::string> arguments;
    for (int i = 0; i < argc && argv != nullptr; ++i)
        arguments.emplace_back(argv[i] != nullptr ? argv[i] : "");
    return arguments;
}

double nowMilliseconds()
{
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

ScopedDenormalsOff::ScopedDenormalsOff()
{
#if defined(TESSALINE_HAS_MXCSR)
    previousMode = _mm_getcsr();
    _mm_setcsr(previousMode | denormalBits);
#endif
}

ScopedDenormalsOff::~ScopedDenormalsOff()
{
#if defined(TESSALINE_HAS_MXCSR)
    _mm_setcsr(previousMode);
#endif
}

void setFlushDenormals()
{
#if defined(TESSALINE_HAS_MXCSR)
    _mm_setcsr(_mm_getcsr() | denormalBits);
#endif
}

#if defined(_WIN32)
namespace detail
{
void waitOnAddress(const volatile void* address, const void* expected, std::size_t size)
{
    // The system reads the word itself before sleeping, so a change made just before the call
    // is never slept through.
    WaitOnAddress(const_cast<volatile void*>(address), const_cast<void*>(expected), size, INFINITE);
}

void wakeByAddress(const volatile void* address, bool all)
{
    void* const word = const_cast<void*>(address);
    if (all)
        WakeByAddressAll(word);
    else
        WakeByAddressSingle(word);
}
}  // namespace detail
#endif
}  // namespace QPlatform
