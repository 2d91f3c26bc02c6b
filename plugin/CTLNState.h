#pragma once

#include <juce_core/juce_core.h>

class QInstrument;

// The state blob a host keeps in its project: the instrument's path, its master settings and
// the settings of every group. Sample data never goes in; it comes from the instrument file.
//
//   path (UTF-8, zero-terminated, at most 4096 bytes with the zero)
//   QInstrumentSettings (592 bytes)
//   group count N (int32), current group index (int32, -1 for none)
//   N x QGroupSettings (580 bytes each)
//
// Integers are little-endian; the records are the engine's in-memory records, word for word as
// instrument files store them.
namespace CTLNState
{
constexpr int maxPathBytes = 4096;  // including the terminating zero

// Any thread that has the engine to itself (nothing loads into it or renders from it).
juce::MemoryBlock save(const juce::String& instrumentPath, const QInstrument& engine);

// A blob taken apart at the zero byte that ends its path. A blob without one, or whose path is
// not UTF-8 with every character in its shortest form, is damaged: it names no instrument and
// carries no remainder.
struct Parts
{
    juce::String path;
    juce::MemoryBlock remainder;  // everything after the path's zero byte
};
Parts split(const void* data, int sizeInBytes);

// What a remainder held and was applied.
struct Applied
{
    bool settings = false;  // the master settings words
    bool groups = false;    // every group's record and the current group
};

// Loader thread (or any thread with the engine to itself): lays a remainder over the loaded
// instrument. Each part is applied only when the remainder holds all of it; the group records
// only when their count matches the instrument's.
Applied apply(QInstrument& engine, const juce::MemoryBlock& remainder);
}  // namespace CTLNState
