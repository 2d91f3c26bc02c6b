#pragma once

#include <cstdint>

// Engine enumerations. Each is stored as an int32 inside the persisted records, so a record read
// from a file may hold any value; code that indexes by them must range-check. The panel lists
// them in value order.

enum class InterpolationQuality : int32_t
{
    Low = 0,
    Mid = 1,
    High = 2
};

enum class VelocityCurve : int32_t
{
    Normal = 0,
    Weak = 1,
    Strong = 2
};

enum class PlayMode : int32_t
{
    Poly = 0,
    Mono = 1,
    Legato = 2
};

enum class LfoWave : int32_t
{
    Triangle = 0,
    Sin = 1,
    Saw = 2,
    Square = 3,
    Exponent = 4
};

enum class LfoTarget : int32_t
{
    None = 0,
    Pitch = 1,
    Expression = 2,
    Pan = 3
};

enum class LfoDepthSource : int32_t
{
    None = 0,
    ModWheel = 1,
    AfterTouch = 2,
    Velocity = 3
};

enum class FilterType : int32_t
{
    None = 0,
    LowPass = 1,
    HighPass = 2
};

enum class GroupTrigger : int32_t
{
    Always = 0,
    Channel = 1,
    Note = 2,
    Controller = 3,
    Program = 4,
    Manual = 5
};

enum class GroupMode : int32_t
{
    Stack = 0,
    RoundRobin = 1,
    RandomRobin = 2,
    TotalRandom = 3
};

// OneShot ignores note-off; Forward loops between loop start and loop end.
enum class LoopMode : int32_t
{
    None = 0,
    OneShot = 1,
    Forward = 2
};
