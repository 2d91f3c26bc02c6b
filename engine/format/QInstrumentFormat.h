#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// Constants of the instrument file (*.qse), shared by the reader and the writer.
namespace QInstrumentFormat
{
inline constexpr std::array<char, 4> magic = {'Q', 'S', 'E', ' '};
// Files older than this carry records of another shape.
inline constexpr int32_t minimumVersion = 200;
inline constexpr int32_t currentVersion = 200;

// Text bytes a string field may hold before its terminator.
inline constexpr size_t stringLimit = 1024;
inline constexpr size_t layoutLimit = 52428800;  // 50 MB of panel description
}  // namespace QInstrumentFormat
