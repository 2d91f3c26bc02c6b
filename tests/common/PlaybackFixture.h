#pragma once

// Playback tests build their instrument in memory: zones whose sample memory is filled
// directly, added to groups, played from a voice pool without streaming. A small sequencer
// queues each event in the block that holds it, at its offset, so tests speak in absolute
// sample positions.

#include "instrument/QInstrument.h"
#include "instrument/QZone.h"
#include "sound/QSoundFile.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace playback
{
constexpr int rate = 44100;

inline std::vector<float> constant(size_t frames, float value)
{
    return std::vector<float>(frames, value);
}

inline std::vector<float> sine(double periodFrames, size_t frames, float amplitude = 0.5f)
{
    std::vector<float> samples(frames);
    for (size_t i = 0; i < frames; ++i)
        samples[i] =
            amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * static_cast<double>(i) / periodFrames));
    return samples;
}

// A sound that only answers format facts, for zones whose frames are filled in memory.
class FormatOnlySound : public QSoundFile
{
public:
    explicit FormatOnlySound(int32_t hz) : hz(hz) {}
    bool open(const std::string&, std::FILE*, uint64_t) override { return true; }
    void reopen() override {}
    void close() override {}
    uint64_t readInt16(int16_t*, uint64_t) override { return 0; }
    uint64_t readFloat(float*, uint64_t) override { return 0; }
    void seek(uint64_t) override {}
    bool isOpen() const override { return true; }
    int32_t sampleRate() const override { return hz; }
    int32_t channels() const override { return 1; }
    uint64_t frameCount() const override { return 0; }
    uint64_t storageSize() const override { return 0; }
    int32_t bytesPerSample() const override { return 2; }
    const std::string& path() const override { return noPath; }
    bool hasRootKey() const override { return false; }
    bool hasLoop() const override { return false; }
    uint64_t loopStart() const override { return 0; }
    uint64_t loopEnd() const override { return 0; }
    int32_t rootKey() const override { return 60; }

private:
    int32_t hz;
    std::string noPath;
};

class Playback
{
public:
    explicit Playback(int voiceCount = 8, bool streaming = false)
    {
        QInstrumentSettings& s = instrument.settings();
        s.requestedVoiceCount = voiceCount;
        s.requestedDiskStreaming = streaming ? 1 : 0;
        instrument.applyVoiceSettings();
        instrument.allocateVoices();
        s.clip = 0;  // tests see the mix as it is unless they turn the clipper on
    }

    QGroup& group(int index = 0) { return *instrument.groupAt(index); }

    // A mono float zone over the given keys with root key 60, full velocity range, attack 0,
    // release 1 ms, playing to its last frame. Tests change settings and call refresh.
    QZone& addZone(QGroup& group, std::vector<float> frames, int keyLow = 0, int keyHigh = 127, int32_t soundRate = 0)
    {
        std::unique_ptr<QSoundFile> sound;
        if (soundRate > 0)
            sound = std::make_unique<FormatOnlySound>(soundRate);
        auto zone = std::make_unique<QZone>(&instrument, std::move(sound));
        zone->mono = true;
        zone->sixteenBit = false;
        zone->streaming = false;
        zone->loaded = true;
        zone->settings.rootKey = 60;
        zone->settings.keyLow = keyLow;
        zone->settings.keyHigh = keyHigh;
        zone->settings.velocityLow = 0;
        zone->settings.velocityHigh = 127;
        zone->settings.end = frames.size() - 1;
        zone->settings.loopEnd = frames.size() - 1;
        zone->settings.release = 1.0f;
        zone->memory = QSampleBlock::ofFloats(std::move(frames));
        return *group.addZone(std::move(zone), instrument.sampleRate());
    }

    // A sine zone that loops whole periods forever.
    QZone& addLoopedSine(QGroup& group, double periodFrames, int periods, int keyLow = 0, int keyHigh = 127,
                         int32_t soundRate = 0)
    {
        const auto loopFrames = static_cast<uint64_t>(periodFrames * periods);
        QZone& zone = addZone(group, sine(periodFrames, loopFrames + 3), keyLow, keyHigh, soundRate);
        zone.settings.loopMode = LoopMode::Forward;
        zone.settings.loopStart = 0;
        zone.settings.loopEnd = loopFrames;
        return zone;
    }

    void refresh(QGroup& group) { instrument.updateGroup(&group); }

    void send(int64_t at, int status, int data1, int data2) { events.push_back({at, status, data1, data2}); }
    void noteOn(int64_t at, int key, int velocity = 127, int channel = 0) { send(at, 0x90 | channel, key, velocity); }
    void noteOff(int64_t at, int key, int channel = 0) { send(at, 0x80 | channel, key, 0); }
    void controller(int64_t at, int number, int value) { send(at, 0xB0, number, value); }

    // Renders the next samples in blocks, appending to every channel's recording.
    void render(int64_t samples)
    {
        if (recorded.size() != static_cast<size_t>(channels))
            recorded.assign(static_cast<size_t>(channels), {});
        std::vector<std::vector<float>> block(static_cast<size_t>(channels),
                                              std::vector<float>(static_cast<size_t>(blockSize)));
        std::vector<float*> pointers;
        for (auto& channel : block)
            pointers.push_back(channel.data());
        for (int64_t done = 0; done < samples;)
        {
            const int length = static_cast<int>(std::min<int64_t>(blockSize, samples - done));
            std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.at < b.at; });
            for (const Event& e : events)
                if (e.at >= clock && e.at < clock + length)
                    instrument.queueMidiBytes(static_cast<uint8_t>(e.status), static_cast<uint8_t>(e.data1),
                                              static_cast<uint8_t>(e.data2), static_cast<int>(e.at - clock));
            instrument.render(pointers.data(), channels, length);
            for (size_t c = 0; c < block.size(); ++c)
                recorded[c].insert(recorded[c].end(), block[c].begin(), block[c].begin() + length);
            clock += length;
            done += length;
        }
    }

    // Renders until the recording holds samples in total.
    void renderUntil(int64_t samples) { render(samples - clock); }

    const std::vector<float>& out(int channel = 0) const { return recorded[static_cast<size_t>(channel)]; }
    float at(int64_t sample, int channel = 0) const { return out(channel)[static_cast<size_t>(sample)]; }

    // Index of the first sample at or after from whose magnitude exceeds threshold; -1 if none.
    int64_t firstAbove(float threshold, int64_t from = 0, int channel = 0) const
    {
        const auto& o = out(channel);
        for (auto i = static_cast<size_t>(from); i < o.size(); ++i)
            if (std::fabs(o[i]) > threshold)
                return static_cast<int64_t>(i);
        return -1;
    }

    float peak(int64_t from, int64_t to, int channel = 0) const
    {
        float largest = 0.0f;
        for (int64_t i = from; i < to; ++i)
            largest = std::max(largest, std::fabs(at(i, channel)));
        return largest;
    }

    // Average period in samples between rising zero crossings in [from, to), each crossing
    // placed by linear interpolation between the samples around it.
    double period(int64_t from, int64_t to, int channel = 0) const
    {
        double first = -1.0;
        double last = -1.0;
        int crossings = 0;
        for (int64_t i = from + 1; i < to; ++i)
        {
            const float a = at(i - 1, channel);
            const float b = at(i, channel);
            if (a < 0.0f && b >= 0.0f)
            {
                const double crossing = static_cast<double>(i - 1) + a / (a - b);
                if (first < 0.0)
                    first = crossing;
                last = crossing;
                ++crossings;
            }
        }
        return crossings > 1 ? (last - first) / (crossings - 1) : 0.0;
    }

    int activeVoices() const
    {
        int count = 0;
        for (int i = 0; i < instrument.voiceCount(); ++i)
            count += instrument.voiceAt(i)->isActive() ? 1 : 0;
        return count;
    }

    QInstrument instrument;
    int channels = 2;
    int blockSize = 512;

private:
    struct Event
    {
        int64_t at;
        int status;
        int data1;
        int data2;
    };
    std::vector<Event> events;
    std::vector<std::vector<float>> recorded;
    int64_t clock = 0;
};
}  // namespace playback
