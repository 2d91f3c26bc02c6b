// Reading instrument files (*.qse): the whole instrument for loadFile, the head for the library.

#include "format/QInstrumentFormat.h"
#include "instrument/QInstrument.h"
#include "platform/QPlatform.h"
#include "sound/QEmbeddedSoundFile.h"
#include "sound/QSamplePath.h"
#include "sound/QWaveFile.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace
{
// Reads the fields of an instrument file through a cursor of its own, because embedded sounds
// move the shared handle between fields (resync puts it back). Nothing is read beyond the size
// measured at the start: a field that does not fit keeps its old value and everything after it
// reads as the end of the file, so no length taken from the file is trusted before it is checked
// against the bytes left. The first time the file falls short of a field it notes where, and what
// the loader said it was reading: the load reports a file that ends early.
class FieldReader
{
public:
    // A file whose size cannot be measured (a pipe, a device) reads as empty.
    explicit FieldReader(std::FILE* handle) : file(handle), size(QSoundFile::fileLength(handle)) { resync(); }

    uint64_t position() const { return cursor; }
    uint64_t remaining() const { return size - cursor; }
    bool exhausted() const { return cursor >= size; }

    // What is being read, for the report of an early end ("the settings record").
    void setPlace(std::string description) { place = std::move(description); }
    // Notes that the file ends before what the current place needs; only the first end counts.
    void markEnded()
    {
        if (ended)
            return;
        ended = true;
        endedAt = size;
        endedIn = place;
    }
    bool endedEarly() const { return ended; }
    uint64_t endPosition() const { return endedAt; }
    const std::string& endPlace() const { return endedIn; }

    void resync()
    {
        if (!QSoundFile::seekFile(file, cursor))
            size = cursor;
    }
    void skip(uint64_t count)
    {
        if (count > remaining())
            markEnded();
        moveTo(count >= remaining() ? size : cursor + count);
    }
    // The rest of the file cannot be what the current place announces (a length beyond the end):
    // it reads as ended there.
    void skipToEnd()
    {
        markEnded();
        moveTo(size);
    }

    // All or nothing: false when the file ends first, and whatever was read of the field is unused.
    bool readBytes(void* destination, size_t count)
    {
        if (count > remaining())
        {
            skipToEnd();
            return false;
        }
        const size_t got = std::fread(destination, 1, count, file);
        cursor += got;
        if (got < count)
        {
            size = cursor;  // a read error: what follows counts as missing
            markEnded();
            return false;
        }
        return true;
    }

    template <typename T>
    bool read(T& value)
    {
        static_assert(std::is_trivially_copyable_v<T>);
        T incoming = value;
        if (!readBytes(&incoming, sizeof incoming))
            return false;
        value = incoming;
        return true;
    }

    // Text up to its zero byte; after `limit` text bytes the next byte ends it whatever its value.
    // A string cut off by the end of the file ends there. False, text unchanged, when not a single
    // byte of it is left.
    bool readString(std::string& text, size_t limit)
    {
        std::string incoming;
        bool tookAny = false;
        bool finished = false;  // by its terminator or its limit
        while (!exhausted())
        {
            const int byte = std::getc(file);
            if (byte == EOF)
            {
                size = cursor;
                break;
            }
            ++cursor;
            tookAny = true;
            finished = byte == 0 || incoming.size() == limit;
            if (finished)
                break;
            incoming.push_back(static_cast<char>(byte));
        }
        if (!finished)
            markEnded();
        if (tookAny)
            text = std::move(incoming);
        return tookAny;
    }

private:
    void moveTo(uint64_t target)
    {
        cursor = std::min(target, size);
        resync();
    }

    std::FILE* file;
    uint64_t size;
    uint64_t cursor = 0;
    std::string place;
    bool ended = false;
    uint64_t endedAt = 0;
    std::string endedIn;
};

// "group 2", "zone 3 of group 2": numbered from 1, as a reader counts them.
std::string groupPlace(int32_t groupIndex)
{
    return "group " + std::to_string(static_cast<int64_t>(groupIndex) + 1);
}

std::string zonePlace(int32_t groupIndex, int32_t zoneIndex)
{
    return "zone " + std::to_string(static_cast<int64_t>(zoneIndex) + 1) + " of " + groupPlace(groupIndex);
}

// Text the delegate wrote into a locate answer; an answer that fills the buffer without a
// terminator is not trusted and counts as none.
std::string answerText(const std::array<char, QSEDelegate::answerSize>& answer)
{
    const auto terminator = std::find(answer.begin(), answer.end(), '\0');
    return terminator == answer.end() ? std::string() : std::string(answer.begin(), terminator);
}
}  // namespace

// One load of one file into one instrument (loader thread, instrument suspended). Holds what
// lives only for the load: where each embedded sample name's data is, and the failed locate
// requests.
class QInstrumentLoader
{
public:
    QInstrumentLoader(QInstrument& target, const std::string& utf8Path, QInstrument::LoadPurpose loadPurpose)
        : instrument(target), path(utf8Path), storedInstrumentPath(utf8Path), purpose(loadPurpose)
    {
        // Sample names are resolved against the instrument path in the stored '\' form.
        std::replace(storedInstrumentPath.begin(), storedInstrumentPath.end(), '/', '\\');
    }

    bool load();

private:
    // Where an embedded sound's header sits, and whether its data lies wholly inside the file.
    struct EmbeddedSound
    {
        uint64_t position = 0;
        bool usable = false;
    };

    // Locate requests that may come back without a sound in one load; after that, missing samples
    // are skipped without asking.
    static constexpr int maxFailedRequests = 3;

    void readHead(FieldReader& reader);
    bool readGroup(FieldReader& reader, int32_t groupIndex, int32_t groupCount);
    bool readZone(FieldReader& reader, QGroup& group, const std::string& place, double firstFraction, double zoneShare);
    bool stepOverEmbeddedSound(FieldReader& reader);
    std::unique_ptr<QZone> createZone(std::unique_ptr<QSoundFile> sound, const std::string& soundPath,
                                      std::FILE* handle, uint64_t position);
    void addLoadedZone(FieldReader& reader, std::unique_ptr<QZone> zone);
    void locateMissingSample(FieldReader& reader, const std::string& failedPath);
    void reportEarlyEnd(const FieldReader& reader) const;

    QInstrument& instrument;
    const std::string path;
    std::string storedInstrumentPath;
    const QInstrument::LoadPurpose purpose;
    bool embedded = true;
    std::map<std::string, EmbeddedSound> embeddedSounds;  // by sample name, byte for byte
    // The zones of the group being read, added to it together when it ends (or the load is
    // cancelled), so its key and velocity table is built once.
    std::vector<std::unique_ptr<QZone>> groupZones;
    int failedRequests = 0;
};

bool QInstrumentLoader::load()
{
    std::unique_ptr<std::FILE, QInstrument::FileCloser> file(QPlatform::openRegularFile(path));
    if (!file)
        return false;
    instrument.clearGroups();
    // Controller resets are for playing; an inspected instrument plays nothing, so none pile up.
    if (purpose == QInstrument::LoadPurpose::play)
        instrument.resetControllers();

    FieldReader reader(file.get());
    reader.setPlace("the header");
    std::array<char, 4> magic{};
    int32_t version = 0;
    if (!reader.read(magic) || magic != QInstrumentFormat::magic || !reader.read(version)
        || version < QInstrumentFormat::minimumVersion)
        return false;

    uint8_t embeddedByte = 1;  // a file that ends here counts as embedded
    reader.read(embeddedByte);
    embedded = embeddedByte != 0;
    // The zones' sounds will read through this handle, so the instrument owns it from here on:
    // also after a cancelled load, whose zones stay.
    if (embedded)
        instrument.embeddedFile = std::move(file);

    readHead(reader);
    instrument.applyVoiceSettings();
    if (purpose == QInstrument::LoadPurpose::play)
        instrument.allocateVoices();
    else
        instrument.dropVoices();

    reader.setPlace("the group count");
    int32_t groupCount = 0;
    reader.read(groupCount);
    // Counts come from the file: once it is used up no further entry can be read, however many
    // were announced.
    int32_t groupIndex = 0;
    for (; groupIndex < groupCount && !reader.exhausted(); ++groupIndex)
        if (!readGroup(reader, groupIndex, groupCount))
            return false;  // cancelled: what was read stays, nothing is activated
    if (groupIndex < groupCount)
    {
        reader.setPlace(groupPlace(groupIndex));
        reader.markEnded();
    }

    if (instrument.activeGroupCount() == 0)
        instrument.activateGroup(instrument.groupAt(0));
    instrument.setCurrentGroup(0);
    instrument.update();
    reportEarlyEnd(reader);
    return true;
}

void QInstrumentLoader::reportEarlyEnd(const FieldReader& reader) const
{
    // What was read stays loaded, as it always has (files cut short are still played); the
    // delegate is told the file is not whole and where it stops.
    if (!reader.endedEarly() || instrument.delegate == nullptr)
        return;
    instrument.delegate->loadWarning("The file ends early at byte " + std::to_string(reader.endPosition()) + ", in "
                                     + reader.endPlace() + ": the instrument holds what was read before it.");
}

void QInstrumentLoader::readHead(FieldReader& reader)
{
    using QInstrumentFormat::stringLimit;
    reader.readString(instrument.instrumentName, stringLimit);
    reader.readString(instrument.companyName, stringLimit);
    reader.setPlace("the settings record");
    reader.read(instrument.instrumentSettings);
    reader.setPlace("the aux text");
    reader.readString(instrument.auxiliaryText, stringLimit);

    reader.setPlace("the background image");
    int32_t imageLength = 0;
    if (reader.read(imageLength) && imageLength != 0)
    {
        // A length the file cannot hold is never allocated; the file reads as ended, as a file
        // cut off inside the picture would.
        if (imageLength < 0 || static_cast<uint64_t>(imageLength) > reader.remaining())
            reader.skipToEnd();
        else
        {
            std::vector<uint8_t> image(static_cast<size_t>(imageLength));
            if (reader.readBytes(image.data(), image.size()))
                instrument.imageBytes = std::move(image);
        }
    }

    reader.setPlace("the layout");
    reader.readString(instrument.layoutText, QInstrumentFormat::layoutLimit);

    reader.setPlace("the extra texts");
    int32_t extraCount = 0;
    reader.read(extraCount);
    std::string discarded;
    int32_t index = 0;
    for (; index < extraCount && !reader.exhausted(); ++index)
        reader.readString(discarded, stringLimit);
    if (index < extraCount)
        reader.markEnded();
}

bool QInstrumentLoader::readGroup(FieldReader& reader, int32_t groupIndex, int32_t groupCount)
{
    reader.setPlace(groupPlace(groupIndex));
    std::string groupName;
    reader.readString(groupName, QInstrumentFormat::stringLimit);
    QGroup& group = *instrument.addGroup(groupName);
    reader.read(group.settings);

    int32_t zoneCount = 0;
    reader.read(zoneCount);
    const double firstFraction = static_cast<double>(groupIndex) / groupCount;
    bool cancelled = false;
    int32_t zoneIndex = 0;
    for (; zoneIndex < zoneCount && !reader.exhausted() && !cancelled; ++zoneIndex)
        cancelled = !readZone(reader, group, zonePlace(groupIndex, zoneIndex), firstFraction,
                              static_cast<double>(zoneIndex) / (static_cast<double>(zoneCount) * groupCount));
    group.addZones(std::move(groupZones), instrument.sampleRate());
    groupZones.clear();
    if (cancelled)
        return false;
    if (zoneIndex < zoneCount)
    {
        reader.setPlace(zonePlace(groupIndex, zoneIndex));
        reader.markEnded();
    }

    instrument.updateGroup(&group);
    if (group.settings.active == 1)
        instrument.activateGroup(&group);
    return true;
}

bool QInstrumentLoader::readZone(FieldReader& reader, QGroup& group, const std::string& place, double firstFraction,
                                 double zoneShare)
{
    reader.setPlace(place);
    std::string sampleName;
    reader.readString(sampleName, QInstrumentFormat::stringLimit);

    std::unique_ptr<QZone> zone;
    std::string soundPath;
    if (embedded)
    {
        const uint64_t entryPosition = reader.position();
        auto [entry, firstAppearance] = embeddedSounds.try_emplace(sampleName, EmbeddedSound{entryPosition, false});
        if (firstAppearance)
        {
            reader.setPlace("the sample data of " + place);
            entry->second.usable = stepOverEmbeddedSound(reader);
            reader.setPlace(place);
        }
        // A damaged header, or data running past the end of the file, gets no handle: its sound
        // then fails to open like any other unreadable sound.
        std::FILE* handle = entry->second.usable ? instrument.embeddedFile.get() : nullptr;
        soundPath = sampleName;
        zone = createZone(std::make_unique<QEmbeddedSoundFile>(std::string{}, QPlatform::nativePath(path)), soundPath,
                          handle, entry->second.position);
    }
    else
    {
        soundPath = QPlatform::nativePath(resolveSamplePath(sampleName, storedInstrumentPath));
        zone = createZone(std::make_unique<QWaveFile>(), soundPath, nullptr, 0);
    }
    reader.resync();  // the sound's reads moved the shared handle

    QSEDelegate* const delegate = instrument.delegate;
    if (delegate != nullptr
        && !delegate->loadProgress(static_cast<float>(zoneShare + firstFraction), group.name, sampleName))
        return false;

    if (zone != nullptr && zone->loaded)
    {
        addLoadedZone(reader, std::move(zone));
        return true;
    }
    instrument.stopAllVoices();
    zone.reset();
    locateMissingSample(reader, soundPath);
    return true;
}

bool QInstrumentLoader::stepOverEmbeddedSound(FieldReader& reader)
{
    QEmbeddedSoundHeader header;
    if (!reader.read(header))
        return false;
    const uint64_t left = reader.remaining();

    const bool knownShape = (header.bytesPerSample == 2 || header.bytesPerSample == 4)
                            && (header.channels == 1 || header.channels == 2) && header.frameCount >= 1;
    const bool usable =
        knownShape && header.frameCount <= left / static_cast<uint64_t>(header.bytesPerSample * header.channels);

    // The data is stepped over by the instrument's storage setting, which the writer always
    // matches. A negative channel count or a size beyond the file (overflowing or not) would
    // send the cursor backwards or into nothing: the file reads as ended instead.
    const uint64_t storedSampleBytes = instrument.instrumentSettings.sixteenBitStorage != 0 ? 2 : 4;
    if (header.channels < 0)
    {
        reader.skipToEnd();
        return usable;
    }
    const uint64_t frameBytes = storedSampleBytes * static_cast<uint64_t>(header.channels);
    if (frameBytes != 0 && header.frameCount > left / frameBytes)
        reader.skipToEnd();
    else
        reader.skip(frameBytes * header.frameCount);
    return usable;
}

std::unique_ptr<QZone> QInstrumentLoader::createZone(std::unique_ptr<QSoundFile> sound, const std::string& soundPath,
                                                     std::FILE* handle, uint64_t position)
{
    const QInstrumentSettings& s = instrument.instrumentSettings;
    const auto make = purpose == QInstrument::LoadPurpose::play ? &QZone::create : &QZone::open;
    return make(&instrument, std::move(sound), soundPath, handle, position, s.diskStreaming != 0,
                s.sixteenBitStorage != 0, s.streamBufferFrames);
}

void QInstrumentLoader::addLoadedZone(FieldReader& reader, std::unique_ptr<QZone> zone)
{
    reader.read(zone->settings);
    zone->clampToSound();
    // The preload holds the frames played from the zone's start, which the record just moved.
    if (instrument.instrumentSettings.diskStreaming != 0 && purpose == QInstrument::LoadPurpose::play)
        zone->loadPreload();
    reader.resync();
    groupZones.push_back(std::move(zone));
}

void QInstrumentLoader::locateMissingSample(FieldReader& reader, const std::string& failedPath)
{
    QSEDelegate* const delegate = instrument.delegate;
    if (delegate != nullptr && failedRequests < maxFailedRequests)
    {
        std::array<char, QSEDelegate::answerSize> answer{};
        delegate->locateSample(failedPath, answer.data());
        const std::string replacement = answerText(answer);
        if (!replacement.empty())
        {
            // The answer is a sample file on this machine, also for an embedded instrument.
            std::unique_ptr<QZone> zone = createZone(std::make_unique<QWaveFile>(), replacement, nullptr, 0);
            if (zone != nullptr && zone->loaded)
            {
                addLoadedZone(reader, std::move(zone));
                return;
            }
            instrument.stopAllVoices();
        }
        ++failedRequests;
    }
    reader.skip(sizeof(QZoneSettings));
}

bool QInstrument::loadFile(const std::string& utf8Path, LoadPurpose purpose)
{
    QInstrumentLoader loader(*this, utf8Path, purpose);
    return loader.load();
}

int32_t QInstrument::readInstrumentHeader(const std::string& utf8Path, bool wantCompany, std::string& text) const
{
    std::unique_ptr<std::FILE, FileCloser> file(QPlatform::openRegularFile(utf8Path));
    if (!file)
        return 0;
    FieldReader reader(file.get());
    std::array<char, 4> magic{};
    if (!reader.read(magic) || magic != QInstrumentFormat::magic)
        return 0;

    // Any version: the library lists files it could name even when it cannot load them.
    int32_t version = 0;
    uint8_t embeddedByte = 0;
    reader.read(version);
    reader.read(embeddedByte);
    std::string instrumentNameRead;
    std::string companyRead;
    reader.readString(instrumentNameRead, QInstrumentFormat::stringLimit);
    reader.readString(companyRead, QInstrumentFormat::stringLimit);
    text = wantCompany ? companyRead : instrumentNameRead;

    QInstrumentSettings headSettings;  // a head cut off before its record answers no colour
    reader.read(headSettings);
    return headSettings.colour;
}
