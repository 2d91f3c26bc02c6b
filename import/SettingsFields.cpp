/*
 * Describes the plain-data settings records as tables, so code can reach a member by its text name
 * instead of naming it in C++. Each table row ties a name to a byte offset, a storage kind, a
 * numeric range and, for enumerations, the value names. A caller picks the table for its record,
 * looks a row up with find, and passes that row with the record's address to read or write, which
 * carry every kind as a double. enumValue and enumName translate between enumeration numbers and
 * their text. The tables are constant and the functions keep no state between calls.
 */
#include "SettingsFields.h"

#include "format/QSettings.h"

#include <array>
#include <cstring>

namespace SettingsFields
{
namespace
{
// In this and the following name lists the position is the stored value: "Mid" is 1 because it
// stands second. Reordering a list changes what existing numbers mean, and adding a name also
// needs a higher upper bound in the row that uses it.
constexpr std::array<const char* const, 3> interpolationNames{"Low", "Mid", "High"};
constexpr std::array<const char* const, 3> velocityCurveNames{"Normal", "Weak", "Strong"};
constexpr std::array<const char* const, 3> playModeNames{"Poly", "Mono", "Legato"};
constexpr std::array<const char* const, 5> lfoWaveNames{"Triangle", "Sin", "Saw", "Square", "Exponent"};
constexpr std::array<const char* const, 4> lfoTargetNames{"None", "Pitch", "Expression", "Pan"};
constexpr std::array<const char* const, 4> lfoDepthSourceNames{"None", "ModWheel", "AfterTouch", "Velocity"};
constexpr std::array<const char* const, 3> filterTypeNames{"None", "LowPass", "HighPass"};
constexpr std::array<const char* const, 6> triggerNames{"Always", "Channel", "Note", "Controller", "Program", "Manual"};
constexpr std::array<const char* const, 4> groupModeNames{"Stack", "RoundRobin", "RandomRobin", "TotalRandom"};
constexpr std::array<const char* const, 3> loopModeNames{"None", "OneShot", "Forward"};

// Frame positions travel through JSON numbers, which hold integers exactly up to 2^53.
constexpr double maxFrame = 9007199254740992.0;
constexpr double maxMs = 600000.0;  // ten minutes

// Each macro supplies a row's first two values, the member's spelling and its offset, from one
// token so they cannot disagree. Renaming a struct member therefore also renames the field as find
// sees it.
#define INSTRUMENT(member) #member, offsetof(QInstrumentSettings, member)
#define GROUP(member) #member, offsetof(QGroupSettings, member)
#define ZONE(member) #member, offsetof(QZoneSettings, member)

// Offsets here are valid only against a QInstrumentSettings. The colour range spans both signed
// and unsigned 32-bit values, so the same bits can be given either way: -1 and 4294967295 both
// fit.
const Field instrument[] = {
    {INSTRUMENT(streamBufferFrames), Kind::Int, 256, 262144, {}},
    {INSTRUMENT(requestedStreamBufferFrames), Kind::Int, 256, 262144, {}},
    {INSTRUMENT(sixteenBitStorage), Kind::Flag, 0, 1, {}},
    {INSTRUMENT(requestedSixteenBitStorage), Kind::Flag, 0, 1, {}},
    {INSTRUMENT(diskStreaming), Kind::Flag, 0, 1, {}},
    {INSTRUMENT(requestedDiskStreaming), Kind::Flag, 0, 1, {}},
    {INSTRUMENT(voiceCount), Kind::Int, 1, 1024, {}},
    {INSTRUMENT(requestedVoiceCount), Kind::Int, 1, 1024, {}},
    {INSTRUMENT(interpolation), Kind::Enum, 0, 2, interpolationNames},
    {INSTRUMENT(velocityCurve), Kind::Enum, 0, 2, velocityCurveNames},
    {INSTRUMENT(playMode), Kind::Enum, 0, 2, playModeNames},
    {INSTRUMENT(glideTime), Kind::Float, 0, maxMs, {}},
    {INSTRUMENT(gain), Kind::Float, -60, 6, {}},
    {INSTRUMENT(pan), Kind::Float, -1, 1, {}},
    {INSTRUMENT(lfoWave), Kind::Enum, 0, 4, lfoWaveNames},
    {INSTRUMENT(lfoTarget), Kind::Enum, 0, 3, lfoTargetNames},
    {INSTRUMENT(lfoDepthSource), Kind::Enum, 0, 3, lfoDepthSourceNames},
    {INSTRUMENT(lfoRate), Kind::Float, 0, 100, {}},
    {INSTRUMENT(lfoDepth), Kind::Float, 0, 1, {}},
    {INSTRUMENT(reverb), Kind::Float, 0, 1, {}},
    {INSTRUMENT(velocityFloor), Kind::Int, -96, 0, {}},
    {INSTRUMENT(velocitySpanTerm), Kind::Int, -96, 96, {}},
    {INSTRUMENT(filterType), Kind::Enum, 0, 2, filterTypeNames},
    {INSTRUMENT(filterCutoff), Kind::Float, 0, 1, {}},
    {INSTRUMENT(colour), Kind::Int, -2147483648.0, 4294967295.0, {}},
    {INSTRUMENT(clip), Kind::Flag, 0, 1, {}},
};

// Offsets here count from the start of a QGroupSettings. Some names, such as pan and keyLow, also
// occur in another table with a different offset, so a row must stay with its own record type.
const Field group[] = {
    {GROUP(trigger), Kind::Enum, 0, 5, triggerNames},
    {GROUP(triggerChannel), Kind::Int, 0, 15, {}},
    {GROUP(triggerNote), Kind::Int, 0, 127, {}},
    {GROUP(triggerController), Kind::Int, 0, 127, {}},
    {GROUP(controllerLow), Kind::Int, 0, 127, {}},
    {GROUP(controllerHigh), Kind::Int, 0, 127, {}},
    {GROUP(triggerProgram), Kind::Int, 0, 127, {}},
    {GROUP(mode), Kind::Enum, 0, 3, groupModeNames},
    {GROUP(attackScale), Kind::Float, 0, 100, {}},
    {GROUP(decayScale), Kind::Float, 0, 100, {}},
    {GROUP(sustainScale), Kind::Float, 0, 100, {}},
    {GROUP(releaseScale), Kind::Float, 0, 100, {}},
    {GROUP(keyLow), Kind::Int, 0, 127, {}},
    {GROUP(keyHigh), Kind::Int, 0, 127, {}},
    {GROUP(velocityHigh), Kind::Int, 0, 127, {}},
    {GROUP(velocityLow), Kind::Int, 0, 127, {}},
    {GROUP(releaseTrigger), Kind::Flag, 0, 1, {}},
    {GROUP(releaseDecay), Kind::Float, 0, maxMs, {}},
    {GROUP(volume), Kind::Float, -96, 24, {}},
    {GROUP(muted), Kind::Flag, 0, 1, {}},
    {GROUP(output), Kind::Int, 0, 15, {}},
    {GROUP(pan), Kind::Float, -1, 1, {}},
    {GROUP(active), Kind::Flag, 0, 1, {}},
    {GROUP(transpose), Kind::Float, -48, 48, {}},
};

// Offsets here count from the start of a QZoneSettings. The four sample positions use Kind::Frame
// because they are 64 bits wide; a 32-bit kind would touch only half of each.
const Field zone[] = {
    {ZONE(rootKey), Kind::Int, 0, 127, {}},          {ZONE(keyLow), Kind::Int, 0, 127, {}},
    {ZONE(keyHigh), Kind::Int, 0, 127, {}},          {ZONE(velocityHigh), Kind::Int, 0, 127, {}},
    {ZONE(velocityLow), Kind::Int, 0, 127, {}},      {ZONE(loopMode), Kind::Enum, 0, 2, loopModeNames},
    {ZONE(start), Kind::Frame, 0, maxFrame, {}},     {ZONE(end), Kind::Frame, 0, maxFrame, {}},
    {ZONE(loopStart), Kind::Frame, 0, maxFrame, {}}, {ZONE(loopEnd), Kind::Frame, 0, maxFrame, {}},
    {ZONE(volume), Kind::Float, -96, 24, {}},        {ZONE(pan), Kind::Float, -1, 1, {}},
    {ZONE(attack), Kind::Float, 0, maxMs, {}},       {ZONE(decay), Kind::Float, 0, maxMs, {}},
    {ZONE(sustain), Kind::Float, -96, 0, {}},        {ZONE(release), Kind::Float, 0, maxMs, {}},
    {ZONE(tune), Kind::Float, -2400, 2400, {}},      {ZONE(fixedPitch), Kind::Flag, 0, 1, {}},
    {ZONE(ignoreVelocity), Kind::Flag, 0, 1, {}},    {ZONE(exclusiveGroup), Kind::Int, 0, 2147483647.0, {}},
};

#undef INSTRUMENT
#undef GROUP
#undef ZONE
}  // namespace

// The span views a static table, so it and pointers to its rows stay valid while the program runs.
std::span<const Field> instrumentFields()
{
    return instrument;
}
std::span<const Field> groupFields()
{
    return group;
}
std::span<const Field> zoneFields()
{
    return zone;
}

// Compares whole names, case included, in table order; an unknown name gives nullptr, which the
// caller must test before using the row. The pointer refers into the caller's table, not to a
// copy.
const Field* find(std::span<const Field> fields, const std::string& name)
{
    for (const auto& field : fields)
        if (name == field.name)
            return &field;
    return nullptr;
}

// The record must be the struct whose table the row came from: the void pointer carries no type,
// so a mismatch cannot be detected here.
double read(const Field& field, const void* record)
{
    const auto* bytes = static_cast<const unsigned char*>(record) + field.offset;
    switch (field.kind)
    {
        case Kind::Float:
        {
            // Copying bytes into a typed local avoids alignment and aliasing trouble that casting
            // the byte pointer would bring.
            float value;
            std::memcpy(&value, bytes, sizeof value);
            return value;
        }
        case Kind::Frame:
        {
            uint64_t value;
            std::memcpy(&value, bytes, sizeof value);
            // The conversion is exact up to 2^53, the tables' upper bound for frames; larger
            // counts may be rounded.
            return static_cast<double>(value);
        }
        case Kind::Int:
        case Kind::Flag:
        case Kind::Enum:
            // These three kinds share one 32-bit signed layout, read after the switch, so a flag
            // member must be a 32-bit integer and not a bool.
            break;
    }
    int32_t value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

// Stores the value without checking it against the row's range, so callers need to do that first:
// converting a double that does not fit the integer type is undefined behaviour.
void write(const Field& field, void* record, double value)
{
    auto* bytes = static_cast<unsigned char*>(record) + field.offset;
    switch (field.kind)
    {
        case Kind::Float:
        {
            const auto f = static_cast<float>(value);
            std::memcpy(bytes, &f, sizeof f);
            return;
        }
        case Kind::Frame:
        {
            // Drops any fraction, so 10.9 is stored as 10.
            const auto u = static_cast<uint64_t>(value);
            std::memcpy(bytes, &u, sizeof u);
            return;
        }
        case Kind::Int:
        case Kind::Flag:
        case Kind::Enum:
            break;
    }
    // Colours above 0x7FFFFFFF are stored with the same bits as a signed word.
    const auto i = static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(value)));
    // For example, 4294967295 becomes 0xFFFFFFFF and is stored as -1, which is also what read then
    // returns; the unsigned form does not come back.
    std::memcpy(bytes, &i, sizeof i);
}

// The index of the match is the value to store: "Legato" in the playMode row gives 2. Matching is
// case-sensitive, and a row with no names, as non-enumeration rows have, gives nullopt.
std::optional<int> enumValue(const Field& field, const std::string& name)
{
    for (std::size_t i = 0; i < field.enumNames.size(); ++i)
        if (name == field.enumNames[i])
            return static_cast<int>(i);
    return std::nullopt;
}

// Reverse of enumValue. The number may come from a record holding a value outside the list, so
// both ends are checked before indexing: with three names, 2 gives the last one while 3 and -1
// give nullopt.
std::optional<std::string> enumName(const Field& field, int value)
{
    if (value < 0 || static_cast<std::size_t>(value) >= field.enumNames.size())
        return std::nullopt;
    return std::string(field.enumNames[static_cast<std::size_t>(value)]);
}
}  // namespace SettingsFields
