#pragma once

#include "format/QSettings.h"
#include "sound/QSoundFile.h"
#include "voice/QVoiceZone.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct QSampleKey;
class QGroup;
class QInstrument;

// One key and velocity range mapped to one sound. Owned by its group; owns its sound and its
// sample memory. What the voices read of it is the QVoiceZone part. Fields are public because
// the loader, the voices and the panel all work on them directly; the audio thread only reads
// them.
class QZone : public QVoiceZone
{
public:
    QZone(QInstrument* owner, std::unique_ptr<QSoundFile> zoneSound);

    // Message or loader thread. Recomputes the derived values from the settings, the group's
    // scales and the sample rate.
    void updateDerived(float sampleRate);

    // Loader thread. Makes a zone for the instrument reader: a zeroed record, the instrument's
    // storage flags, and the sound opened (the path, or the shared handle at bytePosition for an
    // embedded sound). When the sound opens, the record gets the sound's defaults, the sample
    // memory is loaded (the preload when streaming, else the whole sound) and the zone counts as
    // loaded; otherwise it comes back not loaded, for the caller to destroy.
    static std::unique_ptr<QZone> create(QInstrument* owner, std::unique_ptr<QSoundFile> sound, const std::string& path,
                                         std::FILE* sharedFile, uint64_t bytePosition, bool streaming, bool sixteenBit,
                                         int32_t preloadFrames);

    // Loader thread. What create does short of loading the sample memory: the sound is opened
    // for the record's defaults and closed again, and the zone holds no frames (an instrument
    // read for inspection). A zone made so is loaded when its sound opened, but has nothing to play.
    static std::unique_ptr<QZone> open(QInstrument* owner, std::unique_ptr<QSoundFile> sound, const std::string& path,
                                       std::FILE* sharedFile, uint64_t bytePosition, bool streaming, bool sixteenBit,
                                       int32_t preloadFrames);

    // Any non-audio thread. The record a zone gets from its opened sound before the instrument
    // file's record is read over it: the whole sound, its loop and root key when it has them,
    // a 100 ms release and zero everywhere else.
    static QZoneSettings soundDefaults(const QSoundFile& sound);

    // Loader thread, after the record was read over the defaults: brings start, end and the loop
    // inside the sound's frames.
    void clampToSound();

    // Loader thread. Replace the sample memory with the preload from the zone's start (reopening
    // the sound), or with the whole sound (which must still be open from creation). Otherwise the
    // memory stays as it was.
    void loadPreload();
    void loadWhole();

    QInstrument* instrument = nullptr;
    QGroup* group = nullptr;  // set when the zone is added to a group, with groupSettings
    bool loaded = false;      // true once the sound opened

private:
    // Both makers: the zone with its sound opened (and left open) or not loaded.
    static std::unique_ptr<QZone> opened(QInstrument* owner, std::unique_ptr<QSoundFile> sound, const std::string& path,
                                         std::FILE* sharedFile, uint64_t bytePosition, bool streaming, bool sixteenBit,
                                         int32_t preloadFrames);
    uint64_t channelCount() const;
    // The store's key of the memory a load gives (the preload or the whole sound, of frames);
    // false when the sound's frames are in no file that can be looked at (they are not shared).
    bool keyOfMemory(QSampleKey& key, bool preload, uint64_t frames) const;
    static std::shared_ptr<const QSampleBlock> obtainMemory(bool shared, const QSampleKey& key,
                                                            const std::function<bool(QSampleBlock&)>& read);
};
