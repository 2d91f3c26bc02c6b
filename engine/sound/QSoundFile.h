#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// Head of a sound stored inside an embedded instrument file, followed by the interleaved frames.
struct QEmbeddedSoundHeader
{
    int32_t bytesPerSample = 2;  // 2: int16 samples, 4: f32 samples
    int32_t sampleRate = 44100;
    int32_t channels = 2;
    uint8_t reserved[4] = {};
    uint64_t frameCount = 0;
};
static_assert(sizeof(QEmbeddedSoundHeader) == 24);
static_assert(offsetof(QEmbeddedSoundHeader, frameCount) == 16);

// A zone's sound: format facts, seeking and reading interleaved frames as int16 or f32. One
// thread at a time uses a sound (the loader while its zone is created, then the streaming
// thread). The slot order of the virtual operations is part of the contract.
class QSoundFile
{
public:
    virtual ~QSoundFile() = default;

    // Loader thread. Opens from a path, or from a shared file handle at a byte position.
    virtual bool open(const std::string& path, std::FILE* sharedFile, uint64_t bytePosition) = 0;
    // Loader or streaming thread. Opens again by the stored path when closed.
    virtual void reopen() = 0;
    // Loader or streaming thread.
    virtual void close() = 0;
    // Any non-audio thread. Writes an embedded header and all frames (bytesPerSample 2 or 4).
    virtual void writeEmbedded(std::FILE* output, int32_t bytesPerSample);
    // Loader or streaming thread: frames actually read; the rest of destination is untouched.
    virtual uint64_t readInt16(int16_t* destination, uint64_t frames) = 0;
    virtual uint64_t readFloat(float* destination, uint64_t frames) = 0;
    virtual void seek(uint64_t frame) = 0;
    // Any thread: format facts.
    virtual bool isOpen() const = 0;
    virtual int32_t sampleRate() const = 0;
    virtual int32_t channels() const = 0;
    virtual uint64_t frameCount() const = 0;
    virtual uint64_t storageSize() const = 0;
    virtual int32_t bytesPerSample() const = 0;
    // Loader thread: the file the sound's frames are stored in and the byte position of the sound
    // in it, so that zones playing the same frames can share them; false for a sound in no file.
    virtual bool storedIn(std::string&, uint64_t&) const { return false; }
    virtual const std::string& path() const = 0;
    // Any non-audio thread: the file name part of path, kept in the object.
    virtual const std::string& name();
    virtual bool hasRootKey() const = 0;
    virtual bool hasLoop() const = 0;
    virtual uint64_t loopStart() const = 0;
    virtual uint64_t loopEnd() const = 0;
    virtual int32_t rootKey() const = 0;

    // Any non-audio thread. Absolute byte positioning and the length of an open file (its
    // position kept), both past the 2 GiB that a long offset holds on some platforms; false or 0
    // when the file refuses.
    static bool seekFile(std::FILE* file, uint64_t bytePosition);
    static uint64_t fileLength(std::FILE* file);

protected:
    std::string fileName;
};
