#pragma once

#include "sound/QSoundFile.h"

#include <cstdint>
#include <cstdio>
#include <string>

// A sound in a RIFF/WAVE file on disk: integer PCM of 8, 16, 24 or 32 bits, one or two channels,
// with the unity note and first loop of a "smpl" chunk. The file handle is held only between
// open (or reopen) and close, so an instrument of thousands of zones keeps few files open.
class QWaveFile : public QSoundFile
{
public:
    QWaveFile() = default;
    ~QWaveFile() override;
    QWaveFile(const QWaveFile&) = delete;
    QWaveFile& operator=(const QWaveFile&) = delete;

    // Loader thread. Opens the file at the UTF-8 path (the handle and position are not used).
    bool open(const std::string& path, std::FILE* sharedFile, uint64_t bytePosition) override;
    // Loader or streaming thread.
    void reopen() override;
    void close() override;
    uint64_t readInt16(int16_t* destination, uint64_t frames) override;
    uint64_t readFloat(float* destination, uint64_t frames) override;
    void seek(uint64_t frame) override;

    // Any thread.
    bool isOpen() const override { return file != nullptr; }
    int32_t sampleRate() const override { return format.sampleRate; }
    int32_t channels() const override { return format.channels; }
    uint64_t frameCount() const override { return format.frameCount; }
    uint64_t storageSize() const override { return format.riffSize; }
    int32_t bytesPerSample() const override { return format.bytesPerSample; }
    const std::string& path() const override { return openedPath; }
    bool storedIn(std::string& file, uint64_t& offset) const override;
    bool hasRootKey() const override { return format.hasRootKey; }
    bool hasLoop() const override { return format.hasLoop; }
    uint64_t loopStart() const override { return format.loopStart; }
    uint64_t loopEnd() const override { return format.loopEnd; }
    int32_t rootKey() const override { return format.rootKey; }

private:
    // What the chunk walk learns from a file.
    struct Format
    {
        uint64_t dataOffset = 0;  // byte position of the first frame
        int32_t sampleRate = 44100;
        int32_t channels = 2;
        bool hasRootKey = false;
        bool hasLoop = false;
        int32_t bytesPerSample = 0;
        uint64_t loopStart = 0;
        uint64_t loopEnd = 0;
        uint32_t frameBytes = 0;
        uint32_t riffSize = 0;
        uint64_t frameCount = 0;
        uint8_t rootKey = 0;
    };

    static bool readFormat(std::FILE* waveFile, Format& found);
    bool decodable() const;
    template <int Bytes, typename Sample>
    uint64_t readFrames(Sample* destination, uint64_t framesWanted);
    template <typename Sample>
    uint64_t readAny(Sample* destination, uint64_t framesWanted);

    std::FILE* file = nullptr;  // held only between open (or reopen) and close
    Format format;
    std::string openedPath;
    uint64_t cursor = 0;  // frame the next read starts at
};
