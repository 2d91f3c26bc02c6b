#pragma once

// Helpers that build instrument files for tests: descriptions for the writer and raw byte
// builders for files the writer would never produce. Header-only, like WavFixture.h.

#include "WavFixture.h"
#include "format/QInstrumentFormat.h"
#include "format/QInstrumentWriter.h"
#include "sound/QSoundFile.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <type_traits>

namespace instrumentfixture
{
using wavfixture::Bytes;

// Whole sounds in memory (so tests can compare sample memory) and a small voice pool; the pairs
// agree, as a load puts the requested values in force.
inline QInstrumentSettings wholeSoundSettings(bool sixteenBit = true)
{
    QInstrumentSettings s;
    s.diskStreaming = s.requestedDiskStreaming = 0;
    s.sixteenBitStorage = s.requestedSixteenBitStorage = sixteenBit ? 1 : 0;
    s.voiceCount = s.requestedVoiceCount = 4;
    s.streamBufferFrames = s.requestedStreamBufferFrames = 4096;
    return s;
}

// Mono (or stereo) 16-bit sound whose sample at frame f, channel c is base + f + 1000 c.
inline wavfixture::WavSpec ramp(uint64_t frames, int base, int channels = 1)
{
    wavfixture::WavSpec wavFormat;
    wavFormat.channels = channels;
    wavFormat.frames = frames;
    wavFormat.sample = [base](uint64_t frame, int channel)
    { return static_cast<int64_t>(base + frame + 1000 * channel); };
    return wavFormat;
}

// A zone over the whole of a sound of `frames` frames, which the loader's clamping leaves alone.
inline QZoneSettings wholeZone(uint64_t frames, int keyLow, int keyHigh)
{
    QZoneSettings z;
    z.keyLow = keyLow;
    z.keyHigh = keyHigh;
    z.velocityLow = 0;
    z.velocityHigh = 127;
    z.rootKey = keyLow;
    z.end = frames - 1;
    z.loopEnd = frames - 1;
    return z;
}

inline Bytes readBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes bytes (possibly none) to a file; answers its path as UTF-8 text.
inline std::string writeBytes(const std::filesystem::path& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path.string();
}

// Appends instrument-file fields byte by byte, for files no writer would make.
class RawInstrument
{
public:
    RawInstrument& text(std::string_view s)
    {
        bytes.insert(bytes.end(), s.begin(), s.end());
        return *this;
    }
    RawInstrument& string(std::string_view s)
    {
        text(s);
        bytes.push_back(0);
        return *this;
    }
    template <typename T>
    RawInstrument& value(const T& field)
    {
        static_assert(std::is_trivially_copyable_v<T>);
        const auto* first = reinterpret_cast<const unsigned char*>(&field);
        bytes.insert(bytes.end(), first, first + sizeof field);
        return *this;
    }
    RawInstrument& i32(int32_t v) { return value(v); }
    RawInstrument& zeros(size_t count)
    {
        bytes.insert(bytes.end(), count, 0);
        return *this;
    }

    // Magic to extra strings: name "Raw", company "Maker", no picture, a tiny layout.
    RawInstrument& head(bool embedded, const QInstrumentSettings& settings = wholeSoundSettings())
    {
        text("QSE ").i32(QInstrumentFormat::currentVersion).value(static_cast<uint8_t>(embedded ? 1 : 0));
        string("Raw").string("Maker").value(settings).string("").i32(0).string("<layout/>").i32(0);
        return *this;
    }
    RawInstrument& group(std::string_view name, int32_t zoneCount, const QGroupSettings& settings = {})
    {
        return string(name).value(settings).i32(zoneCount);
    }
    RawInstrument& soundHeader(int32_t bytesPerSample, int32_t channels, uint64_t frames)
    {
        QEmbeddedSoundHeader header;
        header.bytesPerSample = bytesPerSample;
        header.channels = channels;
        header.frameCount = frames;
        return value(header);
    }

    Bytes bytes;
};
}  // namespace instrumentfixture
