#pragma once

#include "format/QInstrumentWriter.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// An SFZ instrument or one preset of a SoundFont bank (2 or 3) turned into an instrument
// description, ready for the engine's writer: what the plug-in and the tools share to play such a
// file as it is. Any thread but audio.
namespace SourceImport
{
// The importers' version: an import kept from another version is made again. Raise it whenever
// an importer changes what it makes of a file.
constexpr int version = 2;

enum class Kind
{
    sfz,
    soundFont
};
// By the file's ending, without regard to case.
std::optional<Kind> kindOf(const std::filesystem::path& file);

// A preset: bank and program.
using Preset = std::pair<int, int>;

// A SoundFont bank is read whole; only a regular file, of at most what a RIFF file can hold.
constexpr uint64_t maxBankBytes = uint64_t{4} << 30;
bool readBank(const std::filesystem::path& file, std::vector<uint8_t>& bytes, std::string& error);

struct Imported
{
    QInstrumentDescription description;
    // Written with the sounds in the file (SoundFont presets) or naming the library's own WAV
    // files (SFZ), which stay where they are.
    bool embed = false;
    // What could not be carried over, each once ("piano.sfz:12: unsupported opcode 'fil_type'").
    std::vector<std::string> warnings;
};

// Reads the file: an SFZ instrument with the WAVs it names (named in the description by their
// absolute paths, so the instrument may be written anywhere), or the preset of a bank (the first
// one, by bank and program, when none is given). progress hears fractions of the work done.
// False with the importer's message ("piano.sfz:12: ...", "preset 0:5 is not in the bank").
bool read(const std::filesystem::path& file, std::optional<Preset> preset, Imported& imported, std::string& error,
          const std::function<void(double)>& progress = {});

// The presets of a bank, by bank and program, from its header chunks alone (the sample data is
// not read): names, banks and programs. False with a message for a file that is not a bank.
struct PresetName
{
    std::string name;
    int bank = 0, program = 0;
};
bool listPresets(const std::filesystem::path& bankFile, std::vector<PresetName>& presets, std::string& error);

// "0:5" as a preset; nothing for anything else.
std::optional<Preset> parsePreset(const std::string& text);
}  // namespace SourceImport
