#pragma once

#include "sound/QSampleBlock.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>

// What identifies a block of frames: the file they come from as it is on disk now (its path, size
// and modification time, so that a file changed between two loads is read again rather than
// shared with the older copy), where the sound starts in that file, which frames were read and
// how they are stored.
struct QSampleKey
{
    std::string file;
    uint64_t fileBytes = 0;
    int64_t modified = 0;  // the file system's time, in its own units
    uint64_t soundOffset = 0;
    bool sixteenBit = true;
    int32_t channels = 0;
    // The whole sound, or a preload: the frames from start on, with a forward loop unrolled.
    bool preload = false;
    uint64_t start = 0;
    uint64_t frames = 0;
    int32_t loopMode = 0;
    uint64_t loopStart = 0;
    uint64_t loopEnd = 0;

    auto tied() const
    {
        return std::tie(file, fileBytes, modified, soundOffset, sixteenBit, channels, preload, start, frames, loopMode,
                        loopStart, loopEnd);
    }
    bool operator<(const QSampleKey& other) const { return tied() < other.tied(); }
};

// The process's blocks of sample memory, one per key, shared by every zone that plays those
// frames: eight instances of an instrument hold its samples once, as do the zones of one instrument
// that play the same sound. A block lives while a zone holds it and goes with the last one; the
// store only remembers where each lives. Loader threads obtain blocks (under the store's mutex,
// but never while reading a file); the audio thread only reads blocks its zones hold and never
// touches the store.
class QSampleStore
{
public:
    // Any thread. The process's store, never destroyed (instruments may outlive static
    // destruction in a host).
    static QSampleStore& instance();

    // Loader thread. The key of the frames a sound at soundOffset of file gives; false when the
    // file cannot be looked at (its frames are then not shared).
    static bool keyFor(const std::string& file, uint64_t soundOffset, QSampleKey& key);

    // Loader thread. The block of the key: the one a zone holds already, or a new one made by fill
    // (which reads the frames, outside the mutex; a fill that fails gives a block not shared).
    std::shared_ptr<const QSampleBlock> obtain(const QSampleKey& key, const std::function<bool(QSampleBlock&)>& fill);

    // Any thread but audio: blocks alive and the bytes they hold, for tests and diagnostics.
    size_t blockCount();
    size_t bytesHeld();

    QSampleStore(const QSampleStore&) = delete;
    QSampleStore& operator=(const QSampleStore&) = delete;

private:
    QSampleStore() = default;
    // Under the mutex: forgets the blocks gone.
    void forgetExpired();

    std::mutex mutex;
    std::map<QSampleKey, std::weak_ptr<const QSampleBlock>> blocks;
};
