#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <string>
#include <utility>

// An instrument as the tools take it on their command lines: an instrument file as it is, or an
// SFZ file or a SoundFont preset, imported through the plug-in's own cache of imports, so that a
// library plays in a tool as it plays in the plug-in (and the second time without importing).
namespace SourceInstrument
{
struct Resolved
{
    juce::File instrument;       // the instrument file to read
    juce::String key;            // how the plug-in's list and state name the source
    bool temporary = false;      // a file the cache could not keep: the caller deletes it
    juce::StringArray warnings;  // what the import could not carry over
};

// preset names a bank's preset (bank, program); without one a bank gives its first. False with a
// message: no such file, a preset given for something that is not a bank, an import that failed.
bool resolve(const juce::File& file, std::optional<std::pair<int, int>> preset, Resolved& resolved, std::string& error);
}  // namespace SourceInstrument
