#pragma once

#include "sound/QSoundFile.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Interleaved frames held in memory, for sounds that come from somewhere other than a WAV file
// (an imported bank). Exactly one of the two sample arrays holds the frames: 16-bit sources keep
// their samples as they are; deeper or floating-point sources are kept as f32 in [-1, 1).
struct QSoundData
{
    int32_t sampleRate = 44100;
    int32_t channels = 1;  // 1 or 2
    std::vector<int16_t> samples16;
    std::vector<float> samplesFloat;
    bool hasLoop = false;
    uint64_t loopStart = 0;  // frames; the loop end is the first frame after the loop
    uint64_t loopEnd = 0;
    bool hasRootKey = false;
    int32_t rootKey = 60;

    // Any thread.
    uint64_t frameCount() const;
};

// A sound that reads from a QSoundData. It never touches a file: open only checks that there are
// frames to read, so the writer can embed it and a zone's defaults can be taken from it.
class QMemorySoundFile : public QSoundFile
{
public:
    // Any non-audio thread. The name is what path() answers (the sample name to store).
    QMemorySoundFile(std::shared_ptr<const QSoundData> data, std::string name);

    // Any non-audio thread. The path, handle and position are not used.
    bool open(const std::string& path, std::FILE* sharedFile, uint64_t bytePosition) override;
    void reopen() override {}
    void close() override {}
    uint64_t readInt16(int16_t* destination, uint64_t frames) override;
    uint64_t readFloat(float* destination, uint64_t frames) override;
    void seek(uint64_t frame) override;

    // Any thread.
    bool isOpen() const override { return opened; }
    int32_t sampleRate() const override { return sound ? sound->sampleRate : 44100; }
    int32_t channels() const override { return sound ? sound->channels : 1; }
    uint64_t frameCount() const override { return sound ? sound->frameCount() : 0; }
    uint64_t storageSize() const override;
    int32_t bytesPerSample() const override { return sound && sound->samplesFloat.empty() ? 2 : 4; }
    const std::string& path() const override { return storedName; }
    bool hasRootKey() const override { return sound && sound->hasRootKey; }
    bool hasLoop() const override { return sound && sound->hasLoop; }
    uint64_t loopStart() const override { return sound ? sound->loopStart : 0; }
    uint64_t loopEnd() const override { return sound ? sound->loopEnd : 0; }
    int32_t rootKey() const override { return sound ? sound->rootKey : 0; }

private:
    uint64_t framesFrom(uint64_t frames) const;

    std::shared_ptr<const QSoundData> sound;
    std::string storedName;
    bool opened = false;
    uint64_t cursor = 0;  // frame the next read starts at
};
