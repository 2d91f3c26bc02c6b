#pragma once

#include "PlaybackFixture.h"
#include "sound/QMemorySoundFile.h"

#include <cmath>
#include <cstdint>
#include <memory>

// The playback benchmarks' sound: a 16-bit looped sine of loopFrames frames, a little over 3
// periods per 1000 frames so neighbouring frames differ, on every key and velocity with its root
// at 60. The zone comes back not yet in a group, for the benchmark to give it its envelope.
namespace benchsound
{
inline constexpr uint64_t loopFrames = 8192;

inline std::unique_ptr<QZone> loopedSine(QInstrument& instrument, bool stereo, bool streaming)
{
    auto data = std::make_shared<QSoundData>();
    data->sampleRate = playback::rate;
    data->channels = stereo ? 2 : 1;
    data->samples16.resize((loopFrames + 4) * static_cast<size_t>(data->channels));
    for (size_t i = 0; i < data->samples16.size(); ++i)
        data->samples16[i] = static_cast<int16_t>(20000.0 * std::sin(0.0197 * static_cast<double>(i)));
    auto zone = QZone::create(&instrument, std::make_unique<QMemorySoundFile>(data, "sine"), "", nullptr, 0, streaming,
                              true, instrument.settings().streamBufferFrames);
    QZoneSettings& z = zone->settings;
    z.keyLow = 0;
    z.keyHigh = 127;
    z.velocityLow = 0;
    z.velocityHigh = 127;
    z.rootKey = 60;
    z.end = loopFrames + 3;
    z.loopMode = LoopMode::Forward;
    z.loopStart = 0;
    z.loopEnd = loopFrames;
    return zone;
}
}  // namespace benchsound
