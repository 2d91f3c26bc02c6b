#include "CTLNState.h"

#include "FileText.h"

#include "instrument/QInstrument.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace CTLNState
{
namespace
{
static_assert(std::endian::native == std::endian::little,
              "the blob stores the engine's records as they lie in memory, which is little-endian");

constexpr size_t settingsBytes = sizeof(QInstrumentSettings);
constexpr size_t groupBytes = sizeof(QGroupSettings);
constexpr size_t countsBytes = 2 * sizeof(int32_t);

// The words of the master settings a restore brings back: interpolation to velocity span
// term, then filter type and cutoff. The voice-pool words, colour, clip flag and reserved
// words stay as the instrument file gave them.
constexpr bool isRestoredWord(int word)
{
    return (word >= 8 && word <= 21) || word == 23 || word == 24;
}

// Float words among them, with the range the record gives them (pan -1..1; LFO depth,
// reverb and cutoff 0..1). A saved value that is not a finite number is never put in force;
// one outside its range is brought to the nearest end, so a stranger's blob cannot ask the
// filter for an infinite frequency.
struct FloatWord
{
    int word;
    float lowest, highest;
};
constexpr float unbounded = std::numeric_limits<float>::max();
constexpr FloatWord floatWords[] = {
    {11, -unbounded, unbounded},  // glide time, ms
    {12, -unbounded, unbounded},  // gain, dB
    {13, -1.0f, 1.0f},            // pan
    {17, -unbounded, unbounded},  // LFO rate, Hz
    {18, 0.0f, 1.0f},             // LFO depth
    {19, 0.0f, 1.0f},             // reverb
    {24, 0.0f, 1.0f},             // filter cutoff
};

const FloatWord* floatWordAt(int word)
{
    for (const auto& f : floatWords)
        if (f.word == word)
            return &f;
    return nullptr;
}

juce::String pathText(const char* bytes, size_t length, bool& valid)
{
    auto text = FileText::fromUtf8(bytes, length);
    valid = text.has_value();
    return text.value_or(juce::String());
}

int32_t readInt(const uint8_t* at)
{
    return (int32_t)juce::ByteOrder::littleEndianInt(at);
}

void writeInt(juce::MemoryOutputStream& out, int32_t value)
{
    out.writeInt(value);  // the stream writes little-endian
}

void applySettingsWords(QInstrumentSettings& target, const uint8_t* saved)
{
    auto* words = reinterpret_cast<uint8_t*>(&target);
    for (int word = 0; word < (int)(settingsBytes / 4); ++word)
    {
        if (!isRestoredWord(word))
            continue;
        const uint8_t* source = saved + 4 * word;
        if (const auto* range = floatWordAt(word))
        {
            float value;
            std::memcpy(&value, source, sizeof value);
            if (!std::isfinite(value))
                continue;
            value = std::clamp(value, range->lowest, range->highest);
            std::memcpy(words + 4 * word, &value, sizeof value);
            continue;
        }
        std::memcpy(words + 4 * word, source, 4);
    }
}
}  // namespace

juce::MemoryBlock save(const juce::String& instrumentPath, const QInstrument& engine)
{
    const int groupCount = engine.groupCount();
    juce::MemoryOutputStream out((size_t)maxPathBytes + settingsBytes + countsBytes + groupBytes * (size_t)groupCount);

    // The path is cut before the first character that would not fit with the zero byte.
    const auto* utf8 = instrumentPath.toRawUTF8();
    size_t length = std::strlen(utf8);
    if (length > (size_t)maxPathBytes - 1)
    {
        length = (size_t)maxPathBytes - 1;
        while (length > 0 && (static_cast<uint8_t>(utf8[length]) & 0xC0) == 0x80)
            --length;  // utf8[length] would start the cut: step back to a character's first byte
    }
    out.write(utf8, length);
    out.writeByte(0);

    out.write(&engine.settings(), settingsBytes);
    writeInt(out, groupCount);

    writeInt(out, engine.currentGroupIndex());

    for (int index = 0; index < groupCount; ++index)
        out.write(&engine.groupAt(index)->settings, groupBytes);

    return out.getMemoryBlock();
}

Parts split(const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return {};
    const auto* bytes = static_cast<const char*>(data);
    const auto* end = bytes + sizeInBytes;
    const auto* zero = std::find(bytes, end, '\0');
    if (zero == end)
        return {};  // no terminator: not a blob this processor wrote

    bool valid = false;
    Parts parts;
    parts.path = pathText(bytes, (size_t)(zero - bytes), valid);
    if (!valid)
        return {};
    parts.remainder.append(zero + 1, (size_t)(end - zero - 1));
    return parts;
}

Applied apply(QInstrument& engine, const juce::MemoryBlock& remainder)
{
    Applied applied;
    const auto* bytes = static_cast<const uint8_t*>(remainder.getData());
    const size_t size = remainder.getSize();
    if (size < settingsBytes)
        return applied;

    applySettingsWords(engine.settings(), bytes);
    engine.update();
    applied.settings = true;

    if (size < settingsBytes + countsBytes)
        return applied;
    const int32_t savedCount = readInt(bytes + settingsBytes);
    const int32_t savedCurrent = readInt(bytes + settingsBytes + 4);
    if (savedCount != engine.groupCount())
        return applied;  // another version of the instrument: its groups are not these
    // All group records or none: a cut-off list would leave the active groups half restored.
    const size_t groupsStart = settingsBytes + countsBytes;
    if ((size - groupsStart) / groupBytes < (size_t)savedCount)
        return applied;

    engine.deactivateAllGroups();
    for (int index = 0; index < savedCount; ++index)
    {
        QGroup* group = engine.groupAt(index);
        std::memcpy(&group->settings, bytes + groupsStart + groupBytes * (size_t)index, groupBytes);
        engine.updateGroup(group);
        if (group->settings.active != 0)
            engine.activateGroup(group);
    }
    engine.setCurrentGroup(savedCurrent >= 0 && savedCurrent < savedCount ? savedCurrent : -1);
    applied.groups = true;
    return applied;
}
}  // namespace CTLNState
