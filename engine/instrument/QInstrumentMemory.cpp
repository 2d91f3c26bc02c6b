// What an instrument takes in memory: its zones' sample memory, each block once, and its voices.
#include "instrument/QGroup.h"
#include "instrument/QInstrument.h"
#include "instrument/QZone.h"
#include "voice/QDSVoice.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <tuple>

namespace
{
std::string megabytes(uint64_t bytes)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / (1024.0 * 1024.0));
    return text;
}

// What makes two zones of one instrument play the same block when loaded: the frames' file and
// place in it, and for a preload where it starts and how its loop unrolls.
using BlockIdentity = std::tuple<std::string, uint64_t, uint64_t, int32_t, uint64_t, uint64_t>;
}  // namespace

QInstrument::MemoryUse QInstrument::memoryUse() const
{
    MemoryUse use;
    std::set<const QSampleBlock*> held;
    std::set<BlockIdentity> expected;
    for (const auto& group : groups)
        for (int z = 0; z < group->zoneCount(); ++z)
        {
            const QZone& zone = *group->zoneAt(z);
            if (zone.memory)
            {
                if (held.insert(zone.memory.get()).second)
                {
                    use.sampleBytes += zone.memory->bytes();
                    ++use.sampleBlocks;
                }
                continue;
            }
            // Read for inspection: the memory a load would give, from the sound's own size.
            if (!zone.loaded || !zone.sound)
                continue;
            std::string file;
            uint64_t offset = 0;
            if (!zone.sound->storedIn(file, offset))
                file = "zone " + std::to_string(reinterpret_cast<uintptr_t>(&zone));  // shared with nothing
            const QZoneSettings& s = zone.settings;
            const BlockIdentity identity =
                zone.streaming
                    ? BlockIdentity{file, offset, s.start, static_cast<int32_t>(s.loopMode), s.loopStart, s.loopEnd}
                    : BlockIdentity{file, offset, 0, 0, 0, 0};
            if (!expected.insert(identity).second)
                continue;
            const uint64_t frames =
                zone.streaming ? static_cast<uint64_t>(std::max(zone.preloadFrames, 0)) : zone.sound->frameCount();
            const auto channels = static_cast<uint64_t>(std::max(zone.sound->channels(), 0));
            use.sampleBytes += frames * channels * (zone.sixteenBit ? sizeof(int16_t) : sizeof(float));
            ++use.sampleBlocks;
        }

    const QInstrumentSettings& s = instrumentSettings;
    const auto voices = static_cast<uint64_t>(std::max(s.voiceCount, 0));
    const bool streams = s.diskStreaming != 0;
    use.voiceBytes = voices * (streams ? sizeof(QDSVoice) : sizeof(QVoice));
    if (streams)
        use.streamBufferBytes = voices * 2 * static_cast<uint64_t>(std::max(s.streamBufferFrames, 0)) * 2
                                * (s.sixteenBitStorage != 0 ? sizeof(int16_t) : sizeof(float));
    return use;
}

std::string QInstrument::MemoryUse::describe() const
{
    return megabytes(total()) + " (samples " + megabytes(sampleBytes) + ", voices " + megabytes(voiceBytes)
           + (streamBufferBytes != 0 ? ", stream buffers " + megabytes(streamBufferBytes) : std::string()) + ")";
}
