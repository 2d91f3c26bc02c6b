/*
 * Lets zones share sample frames: keyFor builds a key from a file's resolved path, size,
 * modification time and sound offset, and obtain looks it up, calling fill only when no living
 * block answers. The map holds weak references, so a block lives only as long as its users keep
 * it. Dead entries are swept when a block is added or blocks are counted, and one mutex guards the
 * map.
 */
#include "sound/QSampleStore.h"

#include <filesystem>
#include <system_error>

QSampleStore& QSampleStore::instance()
{
    // Never deleted, so it stays usable while other static objects are destroyed at exit.
    static QSampleStore* const store = new QSampleStore();
    return *store;
}

bool QSampleStore::keyFor(const std::string& file, uint64_t soundOffset, QSampleKey& key)
{
    if (file.empty())
        return false;
    std::error_code error;
    // The char8_t string makes the path read as UTF-8 rather than in the platform's narrow
    // encoding.
    const std::filesystem::path path(std::u8string(file.begin(), file.end()));
    const std::filesystem::path absolute = std::filesystem::weakly_canonical(path, error);
    if (error)
        return false;
    const auto status = std::filesystem::status(absolute, error);
    if (error || !std::filesystem::is_regular_file(status))
        return false;
    const uintmax_t size = std::filesystem::file_size(absolute, error);
    if (error)
        return false;
    const auto modified = std::filesystem::last_write_time(absolute, error);
    if (error)
        return false;
    const std::u8string name = absolute.generic_u8string();
    key.file.assign(name.begin(), name.end());
    key.fileBytes = static_cast<uint64_t>(size);
    key.modified = static_cast<int64_t>(modified.time_since_epoch().count());
    key.soundOffset = soundOffset;
    return true;
}

std::shared_ptr<const QSampleBlock> QSampleStore::obtain(const QSampleKey& key,
                                                         const std::function<bool(QSampleBlock&)>& fill)
{
    {
        const std::lock_guard lock(mutex);
        const auto found = blocks.find(key);
        if (found != blocks.end())
            if (auto held = found->second.lock())
                return held;
    }
    // Read outside the mutex, so that loads of other instruments do not wait for this file. Two
    // loads of the same frames at once both read; the first to come back is kept.
    auto made = std::make_shared<QSampleBlock>();
    // A failed fill still returns its block, not null, but leaves it out of the map, so the next
    // request for this key tries again.
    if (!fill(*made))
        return made;
    const std::lock_guard lock(mutex);
    forgetExpired();
    auto& entry = blocks[key];
    if (auto held = entry.lock())
        return held;
    entry = made;
    return made;
}

void QSampleStore::forgetExpired()
{
    for (auto entry = blocks.begin(); entry != blocks.end();)
        entry = entry->second.expired() ? blocks.erase(entry) : std::next(entry);
}

size_t QSampleStore::blockCount()
{
    const std::lock_guard lock(mutex);
    forgetExpired();
    return blocks.size();
}

size_t QSampleStore::bytesHeld()
{
    const std::lock_guard lock(mutex);
    size_t bytes = 0;
    for (const auto& [key, entry] : blocks)
        if (const auto block = entry.lock())
            bytes += block->bytes();
    return bytes;
}
