#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

// Names, places and sensible ranges of the fields of the three settings records, so that tools
// can read and write them by name (instrument descriptions, info dumps).
namespace SettingsFields
{
enum class Kind
{
    Int,    // int32
    Flag,   // int32 used as a switch: 0 or 1
    Float,  // f32
    Frame,  // u64 frame position
    Enum,   // int32 holding one of the names listed
};

struct Field
{
    const char* name;
    std::size_t offset;
    Kind kind;
    double minimum;
    double maximum;
    std::span<const char* const> enumNames;  // value i is enumNames[i]
};

std::span<const Field> instrumentFields();
std::span<const Field> groupFields();
std::span<const Field> zoneFields();

const Field* find(std::span<const Field> fields, const std::string& name);

// The field's value in the record, as a number.
double read(const Field& field, const void* record);
// Writes the value into the record; the caller has checked the range.
void write(const Field& field, void* record, double value);

// Enum value for a name ("RoundRobin"), or nothing.
std::optional<int> enumValue(const Field& field, const std::string& name);
// Name of an enum value, or nothing when the record holds a value outside the enumeration.
std::optional<std::string> enumName(const Field& field, int value);
}  // namespace SettingsFields
