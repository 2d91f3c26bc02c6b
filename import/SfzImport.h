#pragma once

#include "format/QInstrumentWriter.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// SFZ instruments as Tessaline instruments: regions become zones, and regions that share their
// trigger settings (key switch, MIDI channel, controller range, release trigger, round-robin
// kind) share one group.
namespace SfzImport
{
// Any thread but audio. Reads the SFZ file and the WAVs it names into a description whose sample
// names are relative to instrumentFolder (where the instrument will be written). Things that
// cannot be kept come back as warnings ("piano.sfz:12: unsupported opcode 'fil_type'"), each
// once; a mistake answers false with "file:line: what is wrong". progress hears the fraction of the
// regions read.
bool build(const std::filesystem::path& sfzFile, const std::filesystem::path& instrumentFolder,
           QInstrumentDescription& description, std::vector<std::string>& warnings, std::string& error,
           const std::function<void(double)>& progress = {});
}  // namespace SfzImport
