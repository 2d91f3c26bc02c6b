#pragma once

#include <cstdint>

#include <juce_core/juce_core.h>

#include "format/QInstrumentWriter.h"

#include <nlohmann/json_fwd.hpp>

#include <string>
#include <string_view>

// Instrument descriptions as JSON: the form qse-build reads and qse-info --json prints.
namespace JsonDescription
{
// Descriptions are shallow (instrument, groups, zones, pictures); text nested deeper than this is
// refused while it is parsed, before any deeper value is built.
constexpr int maxNesting = 64;
// Files a description names (and the description itself) are read only when they are regular
// files of at most these sizes: far beyond any real one, far below what would exhaust memory.
constexpr uint64_t maxDescriptionBytes = 64u << 20;
constexpr uint64_t maxLayoutBytes = 4u << 20;
constexpr uint64_t maxPictureBytes = 64u << 20;

// Reads such a file whole; false with a message naming it otherwise.
bool readNamedFile(const juce::File& file, uint64_t maxBytes, std::string& contents, std::string& error);

// Parses description text (the file qse-build reads: UTF-8, strict JSON) into JSON. On failure
// answers false with error ("3:14: error: ...", line and column, counted in characters).
bool parse(std::string_view text, nlohmann::json& json, std::string& error);

// Builds a description from parsed JSON. Sample and picture paths are relative to
// descriptionFolder; the sample names stored in the instrument are relative to instrumentFolder
// (where the instrument file will be written), with '\' separators. Each zone starts from the
// defaults its sound gives, so the WAV files must exist. On failure answers false with error
// naming the culprit by its JSON path ("$.groups[1].zones[0].keyLow: ...").
bool fromJson(const nlohmann::json& json, const juce::File& descriptionFolder, const juce::File& instrumentFolder,
              QInstrumentDescription& description, std::string& error);

// The description as JSON that fromJson accepts back (sample data aside): every settings field
// by name, zones naming their stored sample names.
juce::var toJson(const QInstrumentDescription& description);
}  // namespace JsonDescription
