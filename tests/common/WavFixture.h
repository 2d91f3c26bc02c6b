#pragma once

// Test helpers that build WAV files in memory and write them to disk. Header-only so any test
// (or the fuzz corpus maker) can include it.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace wavfixture
{
using Bytes = std::vector<unsigned char>;

inline void putU16(Bytes& out, uint32_t value)
{
    out.push_back(static_cast<unsigned char>(value & 0xFF));
    out.push_back(static_cast<unsigned char>((value >> 8) & 0xFF));
}

inline void putU32(Bytes& out, uint32_t value)
{
    putU16(out, value & 0xFFFF);
    putU16(out, value >> 16);
}

inline void putTag(Bytes& out, const char* tag)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<unsigned char>(tag[i]));
}

// A chunk with an explicit size field, which may disagree with the body (to make lying files).
inline void putChunk(Bytes& out, const char* tag, const Bytes& body, uint32_t sizeField)
{
    putTag(out, tag);
    putU32(out, sizeField);
    out.insert(out.end(), body.begin(), body.end());
}

inline void putChunk(Bytes& out, const char* tag, const Bytes& body)
{
    putChunk(out, tag, body, static_cast<uint32_t>(body.size()));
}

struct Loop
{
    uint32_t start = 0;
    uint32_t end = 0;
};

struct Chunk
{
    std::string tag;  // four characters
    Bytes body;
    int64_t sizeField = -1;  // -1: the body's size; anything else is written as is (u32)
};

// Describes a WAV file. The sample generator answers the integer sample for (frame, channel) in
// the file's own coding: 0..255 for 8-bit, signed for 16/24/32-bit.
struct WavSpec
{
    int channels = 2;
    int bits = 16;
    uint32_t sampleRate = 44100;
    uint64_t frames = 0;
    std::function<int64_t(uint64_t frame, int channel)> sample = [](uint64_t, int) { return 0; };
    uint16_t formatTag = 1;
    int64_t blockAlign = -1;  // -1: channels × bits ÷ 8
    int unityNote = -1;       // >= 0 adds a smpl chunk
    std::vector<Loop> loops;  // loops of that smpl chunk
    std::vector<Chunk> chunksBeforeFmt;
    std::vector<Chunk> chunksBeforeData;
    std::vector<Chunk> chunksAfterData;
    int64_t dataSizeField = -1;  // -1: the true data size
    int64_t riffSizeField = -1;  // -1: the true RIFF size
};

inline Bytes smplBody(int unityNote, const std::vector<Loop>& loops)
{
    Bytes body;
    for (int i = 0; i < 3; ++i)
        putU32(body, 0);  // manufacturer, product, sample period
    putU32(body, static_cast<uint32_t>(unityNote));
    for (int i = 0; i < 3; ++i)
        putU32(body, 0);  // pitch fraction, SMPTE format, SMPTE offset
    putU32(body, static_cast<uint32_t>(loops.size()));
    putU32(body, 0);  // sampler data
    for (const Loop& loop : loops)
    {
        putU32(body, 0);  // cue point id
        putU32(body, 0);  // type: forward
        putU32(body, loop.start);
        putU32(body, loop.end);
        putU32(body, 0);  // fraction
        putU32(body, 0);  // play count
    }
    return body;
}

inline Bytes fmtBody(const WavSpec& wavFormat)
{
    const uint32_t align = wavFormat.blockAlign >= 0 ? static_cast<uint32_t>(wavFormat.blockAlign)
                                                     : static_cast<uint32_t>(wavFormat.channels * wavFormat.bits / 8);
    Bytes body;
    putU16(body, wavFormat.formatTag);
    putU16(body, static_cast<uint32_t>(wavFormat.channels));
    putU32(body, wavFormat.sampleRate);
    putU32(body, wavFormat.sampleRate * align);
    putU16(body, align);
    putU16(body, static_cast<uint32_t>(wavFormat.bits));
    return body;
}

inline Bytes sampleData(const WavSpec& wavFormat)
{
    Bytes body;
    const int bytes = wavFormat.bits / 8;
    for (uint64_t frame = 0; frame < wavFormat.frames; ++frame)
        for (int channel = 0; channel < wavFormat.channels; ++channel)
        {
            const auto value = static_cast<uint64_t>(wavFormat.sample(frame, channel));
            for (int b = 0; b < bytes; ++b)
                body.push_back(static_cast<unsigned char>((value >> (8 * b)) & 0xFF));
        }
    return body;
}

inline void putChunks(Bytes& out, const std::vector<Chunk>& chunks)
{
    for (const Chunk& chunk : chunks)
        putChunk(out, chunk.tag.c_str(), chunk.body,
                 chunk.sizeField >= 0 ? static_cast<uint32_t>(chunk.sizeField)
                                      : static_cast<uint32_t>(chunk.body.size()));
}

inline Bytes buildWav(const WavSpec& wavFormat)
{
    Bytes chunks;
    putChunks(chunks, wavFormat.chunksBeforeFmt);
    putChunk(chunks, "fmt ", fmtBody(wavFormat));
    putChunks(chunks, wavFormat.chunksBeforeData);
    if (wavFormat.unityNote >= 0)
        putChunk(chunks, "smpl", smplBody(wavFormat.unityNote, wavFormat.loops));
    const Bytes data = sampleData(wavFormat);
    putChunk(chunks, "data", data,
             wavFormat.dataSizeField >= 0 ? static_cast<uint32_t>(wavFormat.dataSizeField)
                                          : static_cast<uint32_t>(data.size()));
    putChunks(chunks, wavFormat.chunksAfterData);

    Bytes out;
    putTag(out, "RIFF");
    putU32(out, wavFormat.riffSizeField >= 0 ? static_cast<uint32_t>(wavFormat.riffSizeField)
                                             : static_cast<uint32_t>(chunks.size() + 4));
    putTag(out, "WAVE");
    out.insert(out.end(), chunks.begin(), chunks.end());
    return out;
}

inline bool writeFile(const std::filesystem::path& path, const Bytes& bytes)
{
    std::FILE* file = std::fopen(path.string().c_str(), "wb");
    if (file == nullptr)
        return false;
    const bool written = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

// A fresh folder under the system temp folder, removed with everything in it at scope end.
class TempFolder
{
public:
    TempFolder()
    {
        std::random_device random;
        const auto base = std::filesystem::temp_directory_path();
        do
            folder = base / ("tessaline-test-" + std::to_string(random()) + std::to_string(random()));
        while (!std::filesystem::create_directory(folder));
    }
    ~TempFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return folder; }
    std::filesystem::path file(const std::string& name) const { return folder / name; }

    // Writes the bytes to a file in the folder and answers its path as UTF-8 text.
    std::string write(const std::string& name, const Bytes& bytes) const
    {
        const auto target = file(name);
        writeFile(target, bytes);
        return target.string();
    }
    std::string write(const std::string& name, const WavSpec& wavFormat) const
    {
        return write(name, buildWav(wavFormat));
    }

private:
    std::filesystem::path folder;
};
}  // namespace wavfixture
