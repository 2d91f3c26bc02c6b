#pragma once

#include "format/QInstrumentWriter.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Sf2File.h"

namespace Sf2Import
{
// What a preset's import could not carry over: features with no equivalent, and ones carried
// over only approximately. Each item is listed once.
struct Notes
{
    std::vector<std::string> ignored;
    std::vector<std::string> approximated;
    void ignore(const std::string& item);
    void approximate(const std::string& item);
    bool empty() const { return ignored.empty() && approximated.empty(); }
};

// The instrument a preset becomes: one group of zones with embedded in-memory sounds. False with
// a message when the preset cannot be resolved.
// progress hears the fraction of the preset's zones done (decoding their samples is most of it).
bool describePreset(const Sf2File& bank, size_t presetIndex, QInstrumentDescription& description, Notes& notes,
                    std::string& error, const std::function<void(double)>& progress = {});

// Envelope times (ms) for our one-pole envelope from the format's timecents; see the derivations
// in Sf2Import.cpp.
float attackMs(int32_t timecents);
// soundSeconds: how long the (unlooped) sound lasts as played, 0 for a looped or endless one.
float decayMs(int32_t timecents, float sustainDb, int32_t holdTimecents = -12000, double soundSeconds = 0.0);
float releaseMs(int32_t timecents, float sustainDb);

// "preset 'Name' (BANK:PROGRAM)", as messages name a preset.
std::string presetLabel(const Sf2File::Preset& preset);

// A preset name made into a file name (without extension) that every file system accepts.
std::string safeFileName(const std::string& presetName);
}  // namespace Sf2Import
