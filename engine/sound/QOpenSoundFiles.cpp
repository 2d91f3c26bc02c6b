/*
 * Keeps a bounded list of open sounds, stamping each with a rising clock on every use, so the
 * smallest stamp marks the one to close when a newcomer needs its place.
 */
#include "sound/QOpenSoundFiles.h"

#include "sound/QSoundFile.h"

#include <algorithm>

QOpenSoundFiles::QOpenSoundFiles(size_t capacity) : places(std::max<size_t>(capacity, 1))
{
    held.reserve(places);
}

bool QOpenSoundFiles::hold(QSoundFile& sound)
{
    ++useClock;
    const auto found = std::find_if(held.begin(), held.end(), [&sound](const Place& p) { return p.sound == &sound; });
    if (found != held.end())
    {
        // Someone else (a reload of the zone's memory) may have closed it since.
        if (!sound.isOpen())
            sound.reopen();
        found->lastUse = useClock;
        return sound.isOpen();
    }

    // Opened before another is closed, so a sound that fails to open costs no held sound its
    // place; for a moment one more than places can be open.
    sound.reopen();
    if (!sound.isOpen())
        return false;
    if (held.size() < places)
    {
        held.push_back({&sound, useClock});
        return true;
    }
    const auto oldest = std::min_element(held.begin(), held.end(),
                                         [](const Place& a, const Place& b) { return a.lastUse < b.lastUse; });
    oldest->sound->close();
    *oldest = {&sound, useClock};
    return true;
}

void QOpenSoundFiles::closeAll()
{
    for (const Place& place : held)
        place.sound->close();
    held.clear();
}
