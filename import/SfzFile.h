#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

// SFZ instrument text read into regions, each with every opcode that applies to it after the
// header levels are merged. Plain C++: no engine or JUCE types, so the reader can be tested and
// fuzzed on its own. The text comes from strangers: every limit below is checked, and a mistake
// answers false with "file:line: what is wrong".
namespace SfzFile
{
// Where a piece of text came from: the file as a path relative to the first file's folder
// ("piano.sfz", "common/keys.sfz") and its line, from 1.
struct Location
{
    std::string file;
    int line = 0;

    // "piano.sfz:12", or just the file when no line applies (the first file itself).
    std::string text() const { return line > 0 ? file + ":" + std::to_string(line) : file; }
};

struct Value
{
    std::string text;  // trimmed, with $NAME definitions substituted
    Location where;
};

using Opcodes = std::map<std::string, Value, std::less<>>;

struct Region
{
    // <control>, <global>, <master>, <group> and the region's own opcodes, each level over the
    // one before. "key" also stands for lokey, hikey and pitch_keycenter, and the old spellings
    // loopstart, loopend and loopmode appear as loop_start, loop_end and loop_mode.
    Opcodes opcodes;
    Location where;       // the <region> header
    int groupHeader = 0;  // 1 for the regions under the first <group> header, ...; 0 under none
};

struct Document
{
    std::filesystem::path folder;  // the first file's folder: sample paths start from here
    std::vector<Region> regions;
    // Every opcode name used under a known header, in order of first use, with that use's
    // location: what an importer warns about once each.
    std::vector<std::pair<std::string, Location>> firstUses;
    // Things the reader skipped ("piano.sfz:3: unsupported header '<effect>'"), once each.
    std::vector<std::string> warnings;
};

// Limits that keep hostile input from taking unbounded time or memory.
constexpr std::uintmax_t maxFileBytes = 16u << 20;   // one file
constexpr std::uintmax_t maxTotalBytes = 64u << 20;  // all files read, an include counted each time
constexpr size_t maxLineBytes = 1u << 20;            // one line after substitution
constexpr int maxIncludeDepth = 16;
constexpr int maxIncludes = 10000;  // files read, an include counted each time
constexpr size_t maxRegions = 100000;
constexpr size_t maxRegionOpcodes = 4000000;  // all regions' opcodes after inheritance
constexpr size_t maxDefinedName = 256;        // characters of a $NAME

// Any thread. Reads the file and everything it includes. #include paths are relative to the
// including file's folder and must lead, with links and ".." resolved, to a file inside the
// first file's folder or below it: an include that leaves it is a mistake, never read.
bool read(const std::filesystem::path& file, Document& document, std::string& error);

// Any thread. A key number from a number or a note name ("c4" = 60, "C#4", "eb3"); false when
// the text is neither or lies outside -1 to 127 (-1 being the "no key" SFZ files use).
bool parseKey(const std::string& text, int& key);
}  // namespace SfzFile
