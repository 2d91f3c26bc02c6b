/*
 * Turns a sound and its settings record into something the voices can play: envelope coefficients,
 * gains and a block of sample frames. Both makers go through one opening step, which fills the
 * record with the sound's defaults; one then loads frames, the other only closes the sound.
 * Loading builds a key describing the wanted frames and takes the block from the shared store, or
 * reads a private one when no key can be made. The preload depends on the start and loop in the
 * record, so these must be settled before it is loaded.
 */
#include "instrument/QZone.h"

#include "dsp/QTables.h"
#include "instrument/QGroup.h"
#include "instrument/QInstrument.h"
#include "instrument/QSanitize.h"
#include "sound/QSampleStore.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace
{
// One-pole coefficient reaching about 63% of the way after timeMs.
float coefficientFor(float timeMs, float sampleRate)
{
    // Before a host sets a rate (or with a nonsensical one) the zone uses the default rate, so
    // that no coefficient turns negative or NaN.
    const double rate = std::isfinite(sampleRate) && sampleRate > 0.0f ? sampleRate : 44100.0;
    // At 44100 Hz, 100 ms is 4410 samples, which gives 1 - exp(-1/4410), about 0.000227 per
    // sample.
    return static_cast<float>(1.0 - std::exp(-1.0 / (timeMs * rate / 1000.0)));
}
}  // namespace

QZone::QZone(QInstrument* owner, std::unique_ptr<QSoundFile> zoneSound)
    : QVoiceZone(std::move(zoneSound)), instrument(owner)
{
}

// Starts from the settings each time and writes only derived values, so it can be repeated freely.
// A changed setting, group scale or rate has no effect on them until it runs again.
void QZone::updateDerived(float sampleRate)
{
    // A zone outside a group behaves as if every group scale were neutral.
    const QGroupSettings neutral;
    const QGroupSettings& groupSettings = group != nullptr ? group->settings : neutral;

    const float attackMs = groupSettings.attackScale * settings.attack;
    float decayMs = groupSettings.decayScale * settings.decay;
    float releaseMs = groupSettings.releaseScale * settings.release;
    // A scale of 1 adds nothing and each 0.1 below it takes off 3 dB: a sustain of -6 dB with
    // scale 0.5 becomes -21 dB, a gain of about 0.089. The cap at 0 dB keeps a scale above 1 from
    // lifting the sustain over full level.
    const float sustainDb = std::min(0.0f, settings.sustain + (groupSettings.sustainScale - 1.0f) * 30.0f);

    // A sustain below full level with no decay would jump; a zero release would click.
    if (sustainDb < 0.0f && decayMs == 0.0f)
        decayMs = 1.0f;
    if (releaseMs <= 0.0f && settings.loopMode != LoopMode::OneShot)
        releaseMs = 1.0f;

    // In a one-pole step, 1 covers the whole distance at once, so a zero attack is immediate,
    // while 0 covers none of it.
    attackCoefficient = attackMs > 0.0f ? coefficientFor(attackMs, sampleRate) : 1.0f;
    decayCoefficient = decayMs > 0.0f ? coefficientFor(decayMs, sampleRate) : 0.0f;
    releaseCoefficient = releaseMs > 0.0f ? coefficientFor(releaseMs, sampleRate) : 0.0f;
    sustainGain = std::pow(10.0f, sustainDb / 20.0f);

    // Records come from files: a wild volume or pan must not turn into an infinite or NaN gain.
    const float groupVolume = group != nullptr ? clampSetting(groupSettings.volume, -144.0f, 48.0f, 0.0f) : 0.0f;
    // Both volumes are limited before they are added, so opposite infinities cannot meet and give
    // NaN. The sum is limited again: +40 dB and +20 dB give 48 dB, not 60.
    const float volumeDb =
        clampSetting(groupVolume + clampSetting(settings.volume, -144.0f, 48.0f, 0.0f), -144.0f, 48.0f, 0.0f);
    // A group at -30 dB or lower is silent, whatever the zone adds. The zone's own volume has no
    // such threshold: -30 dB there still gives a gain of about 0.032.
    zoneGain = group != nullptr && groupVolume <= -30.0f ? 0.0f : std::pow(10.0f, volumeDb / 20.0f);

    const float groupPan = group != nullptr ? clampSetting(groupSettings.pan, -1.0f, 1.0f, 0.0f) : 0.0f;
    // Pans add up and stop at the edge: 0.7 in the zone and 0.6 in the group give 1.
    panLawGains(clampSetting(clampSetting(settings.pan, -1.0f, 1.0f, 0.0f) + groupPan, -1.0f, 1.0f, 0.0f), panLeftGain,
                panRightGain);
}

std::unique_ptr<QZone> QZone::opened(QInstrument* owner, std::unique_ptr<QSoundFile> zoneSound, const std::string& path,
                                     std::FILE* sharedFile, uint64_t bytePosition, bool streamingInForce,
                                     bool sixteenBitInForce, int32_t preloadFramesInForce)
{
    auto zone = std::make_unique<QZone>(owner, std::move(zoneSound));
    // A zone whose sound fails to open keeps this zeroed record.
    std::memset(static_cast<void*>(&zone->settings), 0, sizeof zone->settings);
    zone->streaming = streamingInForce;
    zone->sixteenBit = sixteenBitInForce;
    zone->preloadFrames = preloadFramesInForce;
    QSoundFile* const sound = zone->sound.get();
    if (sound == nullptr || !sound->open(path, sharedFile, bytePosition))
        return zone;

    zone->settings = soundDefaults(*sound);
    zone->mono = sound->channels() == 1;
    zone->loaded = true;
    return zone;
}

std::unique_ptr<QZone> QZone::create(QInstrument* owner, std::unique_ptr<QSoundFile> zoneSound, const std::string& path,
                                     std::FILE* sharedFile, uint64_t bytePosition, bool streamingInForce,
                                     bool sixteenBitInForce, int32_t preloadFramesInForce)
{
    auto zone = opened(owner, std::move(zoneSound), path, sharedFile, bytePosition, streamingInForce, sixteenBitInForce,
                       preloadFramesInForce);
    if (!zone->loaded)
        return zone;
    // The frames are read after the defaults are in place, because the preload begins at the
    // record's start.
    if (zone->streaming)
        zone->loadPreload();
    else
        zone->loadWhole();
    // The zone has no group yet, so these values are computed with neutral scales and need another
    // update once it joins one.
    zone->updateDerived(owner != nullptr ? owner->sampleRate() : 44100.0f);
    return zone;
}

std::unique_ptr<QZone> QZone::open(QInstrument* owner, std::unique_ptr<QSoundFile> zoneSound, const std::string& path,
                                   std::FILE* sharedFile, uint64_t bytePosition, bool streamingInForce,
                                   bool sixteenBitInForce, int32_t preloadFramesInForce)
{
    auto zone = opened(owner, std::move(zoneSound), path, sharedFile, bytePosition, streamingInForce, sixteenBitInForce,
                       preloadFramesInForce);
    if (!zone->loaded)
        return zone;
    zone->sound->close();
    zone->updateDerived(owner != nullptr ? owner->sampleRate() : 44100.0f);
    return zone;
}

QZoneSettings QZone::soundDefaults(const QSoundFile& sound)
{
    QZoneSettings record;
    std::memset(static_cast<void*>(&record), 0, sizeof record);
    // The end is the index of the last frame: 1000 frames give 999.
    record.end = sound.frameCount() - 1;  // a sound without frames does not open
    record.loopMode = sound.hasLoop() ? LoopMode::Forward : LoopMode::None;
    record.attack = 0.0f;
    record.sustain = 0.0f;
    record.release = 100.0f;
    record.loopStart = sound.hasLoop() ? sound.loopStart() : 0;
    record.loopEnd = sound.hasLoop() ? sound.loopEnd() : record.end;
    if (sound.hasRootKey())
        record.rootKey = sound.rootKey();
    return record;
}

// Start and end are settled first because the loop is then measured against them. With 1000
// frames, start 2000, end 5000 and loop 10 to 9000, the end becomes 999, the start 999 and then
// 998, and the loop 998 to 999.
void QZone::clampToSound()
{
    // Sounds without frames do not open, so this only guards a zone whose sound never did.
    const uint64_t frames = sound ? std::max<uint64_t>(sound->frameCount(), 1) : 1;
    QZoneSettings& record = settings;
    if (record.end >= frames)
        record.end = frames - 1;
    if (record.start >= frames)
        record.start = frames - 1;
    // At least 1, so that the end minus one below cannot go under zero; the loop end gets the same
    // floor.
    if (record.end == 0)
        record.end = 1;
    if (record.start >= record.end)
        record.start = record.end - 1;
    if (record.loopEnd > record.end)
        record.loopEnd = record.end;
    if (record.loopStart < record.start)
        record.loopStart = record.start;
    if (record.loopEnd == 0)
        record.loopEnd = 1;
    if (record.loopStart >= record.loopEnd)
        record.loopStart = record.loopEnd - 1;
}

void QZone::loadPreload()
{
    if (!sound)
        return;
    memory.reset();  // the old memory goes first, so a reload never holds two copies
    sound->reopen();
    if (!sound->isOpen())
        return;
    mono = sound->channels() == 1;
    // A negative count becomes 0 here; converted directly it would be a huge unsigned number.
    const auto frames = static_cast<uint64_t>(std::max(preloadFrames, 0));
    QSampleKey key;
    const bool shared = keyOfMemory(key, true, frames);
    const auto read = [this, frames](QSampleBlock& block)
    {
        fill(settings.start, block.allocate(sixteenBit, static_cast<size_t>(frames * channelCount())));
        return true;
    };
    memory = obtainMemory(shared, key, read);
    sound->close();
}

// Does not reopen the sound, and closes it when done, so a second call returns early and keeps the
// memory.
void QZone::loadWhole()
{
    if (!sound || !sound->isOpen())
        return;
    memory.reset();
    mono = sound->channels() == 1;
    const uint64_t frames = sound->frameCount();
    QSampleKey key;
    const bool shared = keyOfMemory(key, false, frames);
    const auto read = [this, frames](QSampleBlock& block)
    {
        // Reads from frame 0 whatever the record's start is, so moving the start or loop needs no
        // reload.
        sound->seek(0);
        readInto(*sound, sixteenBit, block.allocate(sixteenBit, static_cast<size_t>(frames * channelCount())), 0,
                 frames);
        return true;
    };
    memory = obtainMemory(shared, key, read);
    sound->close();
}

uint64_t QZone::channelCount() const
{
    return sound ? static_cast<uint64_t>(std::max(sound->channels(), 0)) : 0;
}

bool QZone::keyOfMemory(QSampleKey& key, bool preload, uint64_t frames) const
{
    std::string file;
    uint64_t offset = 0;
    if (!sound || !sound->storedIn(file, offset) || !QSampleStore::keyFor(file, offset, key))
        return false;
    // Width and channel count shape the stored samples, so blocks that differ in either must not
    // share a key.
    key.sixteenBit = sixteenBit;
    key.channels = sound->channels();
    key.preload = preload;
    key.frames = frames;
    // Two preloads of one file starting at frames 0 and 500 hold different frames and get
    // different keys. A whole sound leaves these fields alone, so zones with different starts can
    // share it.
    if (preload)
    {
        // A preload holds the frames from the zone's start, its forward loop unrolled.
        key.start = settings.start;
        key.loopMode = static_cast<int32_t>(settings.loopMode);
        key.loopStart = settings.loopStart;
        key.loopEnd = settings.loopEnd;
    }
    return true;
}

std::shared_ptr<const QSampleBlock> QZone::obtainMemory(bool shared, const QSampleKey& key,
                                                        const std::function<bool(QSampleBlock&)>& read)
{
    if (shared)
        return QSampleStore::instance().obtain(key, read);
    // This block belongs to the caller alone and the key is not used.
    auto block = std::make_shared<QSampleBlock>();
    read(*block);
    return block;
}
