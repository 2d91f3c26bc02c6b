#pragma once

#include "sound/QSoundFile.h"

#include <cstdint>
#include <cstdio>
#include <string>

// A sound stored inside an embedded instrument file: a QEmbeddedSoundHeader followed by its
// interleaved int16 or f32 frames. It reads through the instrument's own file handle, which it
// never closes; the instrument keeps that handle open for as long as its zones live.
class QEmbeddedSoundFile : public QSoundFile
{
public:
    // Any non-audio thread. The stored name is the sample name from the instrument file; the
    // container is the instrument file's path, where its frames are stored.
    explicit QEmbeddedSoundFile(std::string storedName = {}, std::string container = {});

    // Loader thread. Reads the header at bytePosition of the shared handle; a non-empty path
    // replaces the stored name.
    bool open(const std::string& path, std::FILE* sharedFile, uint64_t bytePosition) override;
    // Loader or streaming thread. The handle belongs to the instrument: nothing to do.
    void reopen() override {}
    void close() override {}
    // Loader or streaming thread. Each reads only the storage type it was written in (int16 when
    // two bytes per sample, f32 when four) and reads nothing otherwise.
    uint64_t readInt16(int16_t* destination, uint64_t frames) override;
    uint64_t readFloat(float* destination, uint64_t frames) override;
    void seek(uint64_t frame) override;

    // Any thread.
    bool isOpen() const override { return sharedHandle != nullptr; }
    int32_t sampleRate() const override { return header.sampleRate; }
    int32_t channels() const override { return header.channels; }
    uint64_t frameCount() const override { return header.frameCount; }
    uint64_t storageSize() const override;
    int32_t bytesPerSample() const override { return header.bytesPerSample; }
    const std::string& path() const override { return storedName; }
    bool storedIn(std::string& file, uint64_t& offset) const override;
    bool hasRootKey() const override { return false; }
    bool hasLoop() const override { return false; }
    uint64_t loopStart() const override { return 0; }
    uint64_t loopEnd() const override { return 0; }
    int32_t rootKey() const override { return 0; }

private:
    uint64_t readRaw(void* destination, uint64_t frames);
    uint64_t frameBytes() const;

    std::FILE* sharedHandle = nullptr;  // the instrument's file, not owned
    uint64_t headerPosition = 0;
    QEmbeddedSoundHeader header;
    std::string storedName;
    std::string containerFile;
    uint64_t cursor = 0;  // frame the next read starts at
};
