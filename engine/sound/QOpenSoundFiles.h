#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class QSoundFile;

// The sounds the streaming thread keeps open between the fills of their zones. Opening a sound
// again for every fill costs an open, a walk over its chunks and a seek; held open, a fill costs
// the seek and the read. At most a fixed number are held, so an instrument of thousands of zones
// still keeps few files open: a sound that must open when every place is taken closes the one
// used longest ago. One thread at a time uses it (the streaming thread, or the loader while the
// streaming thread is kept away), and the sounds it holds must outlive their places here:
// whoever destroys them calls closeAll first.
class QOpenSoundFiles
{
public:
    // Any thread. Room for capacity sounds (at least one), allocated here.
    explicit QOpenSoundFiles(size_t capacity);

    QOpenSoundFiles(const QOpenSoundFiles&) = delete;
    QOpenSoundFiles& operator=(const QOpenSoundFiles&) = delete;

    // Streaming thread. Makes sure the sound is open, opening it again if it was closed
    // (reopen: a file that moved or changed shape since the load stays closed), and counts it as
    // just used; answers whether it is open. Never allocates.
    bool hold(QSoundFile& sound);

    // Streaming or loader thread. Closes every sound held and forgets them.
    void closeAll();

    // Any thread, while no other uses it: sounds held, and the most that are.
    size_t heldCount() const { return held.size(); }
    size_t capacity() const { return places; }

private:
    struct Place
    {
        QSoundFile* sound = nullptr;
        uint64_t lastUse = 0;
    };

    size_t places = 1;
    std::vector<Place> held;  // reserved for places, never more
    uint64_t useClock = 0;
};
