// libFuzzer entry: any bytes as a SoundFont 2 or 3 bank. Whatever parses is resolved preset by
// preset, every zone's sample points are read at their edges and the first few compressed samples
// are decoded; the sanitizers report the rest.

#include "Sf2File.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
// Enough presets to reach every kind of zone in a seed, few enough to keep each run quick.
constexpr size_t presetsResolved = 8;
constexpr uint32_t pointsRead = 64;
constexpr size_t samplesDecoded = 4;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Sf2File bank;
    std::string error;
    if (!bank.parse(std::vector<uint8_t>(data, data + size), error))
    {
        if (error.empty())
            std::abort();  // every failure names its cause
        return 0;
    }
    static int16_t points16[pointsRead];
    static float pointsFloat[pointsRead];
    std::vector<Sf2File::ResolvedZone> zones;
    std::vector<uint32_t> decoded;
    std::vector<int16_t> frames;
    for (size_t p = 0; p < bank.presets().size() && p < presetsResolved; ++p)
    {
        if (!bank.resolve(p, zones, error))
            continue;
        for (const auto& zone : zones)
        {
            if (zone.sample >= bank.samples().size() || zone.keyLow > zone.keyHigh
                || zone.velocityLow > zone.velocityHigh)
                std::abort();
            const Sf2File::Sample& sample = bank.samples()[zone.sample];
            if (sample.inRom())
                continue;
            if (sample.compressed())
            {
                if (decoded.size() == samplesDecoded
                    || std::find(decoded.begin(), decoded.end(), zone.sample) != decoded.end())
                    continue;
                decoded.push_back(zone.sample);
                const bool ok = bank.decodeSample(zone.sample, frames, error);
                // A decode gives frames, never more than the stream's size allows, or says why not.
                if (ok ? frames.empty() || frames.size() > Sf2File::maxCompressedFrames(sample.end - sample.start)
                       : error.empty() || !frames.empty())
                    std::abort();
                continue;
            }
            // Parsing promised that a played sample lies inside smpl.
            if (sample.start > sample.end || sample.end > bank.samplePoints())
                std::abort();
            for (const uint32_t first :
                 {sample.start, sample.end > pointsRead ? sample.end - pointsRead : 0u, sample.loopStart})
            {
                bank.readPoints(first, pointsRead, points16);
                bank.readPoints(first, pointsRead, pointsFloat);
            }
        }
    }
    return 0;
}
