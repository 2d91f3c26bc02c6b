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
#include <sys/stat.h>
#else
#include <climits>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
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

std::FILE* openRegularFile(const std::string& utf8Path)
{
    if (utf8Path.empty())
        return nullptr;
#if defined(_WIN32)
    std::FILE* file = _wfopen(widen(utf8Path).c_str(), L"rb");
    if (file == nullptr)
        return nullptr;
    struct _stat64 status;
    if (_fstat64(_fileno(file), &status) != 0 || (status.st_mode & _S_IFMT) != _S_IFREG)
    {
        std::fclose(file);
        return nullptr;
    }
    return file;
#else
    // Opened without waiting (a FIFO's open would wait for a writer), looked at through the
    // descriptor itself (so nothing can swap the file between the look and the read), and only
    // then made an ordinary blocking stream.
    const int descriptor = ::open(utf8Path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return nullptr;
    struct stat status;
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)
        || ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) & ~O_NONBLOCK) != 0)
    {
        ::close(descriptor);
        return nullptr;
    }
    std::FILE* file = ::fdopen(descriptor, "rb");
    if (file == nullptr)
        ::close(descriptor);
    return file;
#endif
}

template <typename Bytes>
bool readWholeRegularFile(const std::string& utf8Path, uint64_t maxBytes, Bytes& contents, std::string& why)
{
    contents.clear();
    std::FILE* file = openRegularFile(utf8Path);
    if (file == nullptr)
    {
        // Looked at by name only: opening a FIFO to ask would wait for a writer.
#if defined(_WIN32)
        struct _stat64 status;
        const bool exists = !utf8Path.empty() && _wstat64(widen(utf8Path).c_str(), &status) == 0;
        const bool regular = exists && (status.st_mode & _S_IFMT) == _S_IFREG;
#else
        struct stat status;
        const bool exists = !utf8Path.empty() && ::stat(utf8Path.c_str(), &status) == 0;
        const bool regular = exists && S_ISREG(status.st_mode);
#endif
        why = exists && !regular ? "not a regular file" : "cannot be read";
        return false;
    }
    // The size said is only a first guess, taken as room for the contents (a whole bank grown a
    // block at a time would take half as much again): the read stops one byte past the bound
    // whatever the file does meanwhile.
#if defined(_WIN32)
    struct _stat64 opened;
    const bool sized = _fstat64(_fileno(file), &opened) == 0;
#else
    struct stat opened;
    const bool sized = ::fstat(::fileno(file), &opened) == 0;
#endif
    if (sized && opened.st_size > 0)
        contents.reserve(static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(opened.st_size), maxBytes)));
    char buffer[65536];
    bool fits = true;
    for (size_t got = 0; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
    {
        if (contents.size() + got > maxBytes)
        {
            fits = false;
            break;
        }
        contents.insert(contents.end(), buffer, buffer + got);
    }
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (!fits)
        why = "larger than " + std::to_string(maxBytes) + " bytes";
    else if (failed)
        why = "cannot be read";
    if (!fits || failed)
    {
        contents.clear();
        return false;
    }
    return true;
}

bool readRegularFile(const std::string& utf8Path, uint64_t maxBytes, std::string& contents, std::string& why)
{
    return readWholeRegularFile(utf8Path, maxBytes, contents, why);
}

bool readRegularFile(const std::string& utf8Path, uint64_t maxBytes, std::vector<uint8_t>& contents, std::string& why)
{
    return readWholeRegularFile(utf8Path, maxBytes, contents, why);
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
