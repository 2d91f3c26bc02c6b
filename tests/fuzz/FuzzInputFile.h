#pragma once

// The readers under fuzzing take paths, so each input is written to one file per fuzzing
// process, rewritten for every input and removed when the process ends normally.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace fuzzinput
{
struct InputFile
{
    std::string path;
    ~InputFile() { std::remove(path.c_str()); }
};

// A memory-backed folder where there is one: rewriting a disk file costs most of each run.
inline std::string makeInputPath(const char* prefix)
{
    const char* folder = std::getenv("TMPDIR");
    if (folder == nullptr)
        folder = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string pattern = std::string(folder) + "/" + prefix + "-XXXXXX";
    const int descriptor = mkstemp(pattern.data());
    if (descriptor >= 0)
        ::close(descriptor);
    return pattern;
}

// Writes the bytes to this process's input file and answers its path, or "" when it cannot.
inline const std::string& write(const char* prefix, const uint8_t* data, size_t size)
{
    static const InputFile input{makeInputPath(prefix)};
    static const std::string none;
    std::FILE* file = std::fopen(input.path.c_str(), "wb");
    if (file == nullptr)
        return none;
    if (size > 0)
        std::fwrite(data, 1, size, file);
    std::fclose(file);
    return input.path;
}
}  // namespace fuzzinput
