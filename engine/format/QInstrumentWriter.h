#pragma once

#include "format/QSettings.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QInstrument;
struct QSoundData;

// Plain descriptions of an instrument for writing files: what tools build and tests compare.

struct QZoneDescription
{
    std::string sampleName;  // as stored in the file: '\'-separated, relative to the instrument
    std::string samplePath;  // where the WAV is read from when it is embedded
    QZoneSettings settings;
    // When set, embedding takes the sound's frames from here instead of a WAV at samplePath.
    std::shared_ptr<const QSoundData> sound;
};

struct QGroupDescription
{
    std::string name;
    QGroupSettings settings;
    std::vector<QZoneDescription> zones;
};

struct QInstrumentDescription
{
    std::string name = "Untitled";
    std::string company = "Quorvik";
    QInstrumentSettings settings;
    std::string auxText;
    std::vector<uint8_t> image;  // a PNG, JPEG or GIF file, or empty
    std::string layout;
    std::vector<QGroupDescription> groups;
};

// Any thread but audio. Writes an instrument file (current version). Referencing: zones name
// their WAVs by sample name. Embedding: each distinct sample name's sound follows its first
// appearance (read from the zone's in-memory sound when it has one, else from the WAV at its
// sample path), as 16-bit or f32 samples per the requested 16-bit storage setting (the one a load
// puts in force). The file is written beside the target and renamed over it, so a failure
// leaves the target as it was; false with a message in error for a text too long for its field
// or holding a zero byte, a sample that cannot be opened for embedding, or a failed write.
bool writeInstrument(const QInstrumentDescription& description, const std::string& utf8Path, bool embed,
                     std::string& error);

// Message or loader thread, with nothing loading. The texts, records and groups of an instrument;
// each zone's sampleName and samplePath are its sound's path: the sample name of an embedded
// sound, the resolved path of a sample file.
QInstrumentDescription describe(const QInstrument& instrument);
