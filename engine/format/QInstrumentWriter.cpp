/*
 * Saves an instrument description as an instrument file and builds such a description from an
 * instrument in memory. writeInstrument checks texts and counts, writes everything to a temporary
 * file beside the target, and renames it over the target once writing, flushing and closing have
 * succeeded. A save that fails before the rename therefore leaves an existing file untouched. With
 * embedding on, each distinct sample name carries its sound once, where the name first appears.
 */
#include "format/QInstrumentWriter.h"

#include "format/QInstrumentFormat.h"
#include "instrument/QInstrument.h"
#include "platform/QPlatform.h"
#include "sound/QMemorySoundFile.h"
#include "sound/QWaveFile.h"

#include <filesystem>
#include <limits>
#include <set>
#include <stdexcept>
#include <type_traits>

namespace
{
// Lengths and counts are stored as int32.
constexpr size_t maxCount = static_cast<size_t>(std::numeric_limits<int32_t>::max());

// A u8string makes the path constructor read the bytes as UTF-8; a plain string would be taken in
// the platform's narrow encoding.
std::filesystem::path fileSystemPath(const std::string& utf8Path)
{
    return std::filesystem::path(std::u8string(utf8Path.begin(), utf8Path.end()));
}

// A text the reader would give back unchanged: no zero byte inside, no more than the limit.
bool checkText(const std::string& text, size_t limit, const std::string& what, std::string& error)
{
    // The reader stops at the first zero byte, so one inside the text would make the rest read as
    // the next field.
    if (text.find('\0') != std::string::npos)
        error = what + " holds a zero byte";
    else if (text.size() > limit)
        error = what + " is longer than " + std::to_string(limit) + " bytes";
    else
        return true;
    return false;
}

// Runs before any file is created, so a description that fails here leaves nothing on disk. The
// size checks keep counts within int32, as FieldWriter::count casts without checking.
bool checkTexts(const QInstrumentDescription& description, std::string& error)
{
    using QInstrumentFormat::stringLimit;
    if (!checkText(description.name, stringLimit, "the instrument name", error)
        || !checkText(description.company, stringLimit, "the company", error)
        || !checkText(description.auxText, stringLimit, "the auxiliary text", error)
        || !checkText(description.layout, QInstrumentFormat::layoutLimit, "the layout", error))
        return false;
    if (description.image.size() > maxCount || description.groups.size() > maxCount)
    {
        error = "the image or the group list is too large for the file";
        return false;
    }
    for (const QGroupDescription& group : description.groups)
    {
        if (!checkText(group.name, stringLimit, "group name \"" + group.name + "\"", error))
            return false;
        if (group.zones.size() > maxCount)
        {
            error = "group \"" + group.name + "\" has too many zones";
            return false;
        }
        for (const QZoneDescription& zone : group.zones)
            if (!checkText(zone.sampleName, stringLimit, "sample name \"" + zone.sampleName + "\"", error))
                return false;
    }
    return true;
}

// Writes fields back to back and remembers a failure instead of returning it, so a caller can
// write a long run and ask ok() once. It does not own the file; writeInstrument closes it.
class FieldWriter
{
public:
    explicit FieldWriter(std::FILE* output) : file(output) {}

    void bytes(const void* data, size_t count)
    {
        if (count != 0 && std::fwrite(data, 1, count, file) != count)
            failed = true;
    }
    template <typename T>
    void value(const T& field)
    {
        static_assert(std::is_trivially_copyable_v<T>);
        bytes(&field, sizeof field);
    }
    // The extra byte is the terminator: "abc" takes four bytes, an empty text one.
    void string(const std::string& text) { bytes(text.c_str(), text.size() + 1); }
    void count(size_t number) { value(static_cast<int32_t>(number)); }

    std::FILE* handle() const { return file; }
    // ferror also covers writes made directly on handle(), as for embedded sounds, which never
    // touch the failed flag.
    bool ok() const { return !failed && std::ferror(file) == 0; }

private:
    std::FILE* file;
    bool failed = false;
};

// Writes the zone count, then for each zone its name, its sound where due, and its settings.
// embeddedNames spans the whole save, so a name used in groups 1 and 3 gets its data in group 1
// only, matching how the loader remembers names. On false the file is left half written for the
// caller to discard.
bool writeZones(FieldWriter& out, const QGroupDescription& group, bool embed, int32_t bytesPerSample,
                std::set<std::string>& embeddedNames, std::string& error)
{
    out.count(group.zones.size());
    for (const QZoneDescription& zone : group.zones)
    {
        out.string(zone.sampleName);
        // insert reports true only for a name not seen before. The name alone decides: a later
        // zone with the same name shares the first one's data, whatever its own path.
        if (embed && embeddedNames.insert(zone.sampleName).second)
        {
            QWaveFile wave;
            QMemorySoundFile held(zone.sound, zone.sampleName);
            QSoundFile& sound = zone.sound != nullptr ? static_cast<QSoundFile&>(held) : wave;
            if (!sound.open(zone.samplePath, nullptr, 0))
            {
                error = zone.sound != nullptr
                            ? "sample \"" + zone.sampleName + "\" has no frames to embed"
                            : "cannot open sample \"" + zone.sampleName + "\" at \"" + zone.samplePath + "\"";
                return false;
            }
            sound.writeEmbedded(out.handle(), bytesPerSample);
            sound.close();
        }
        out.value(zone.settings);
    }
    return true;
}

// The order must match the reader's field for field. Nothing in the file marks where a field
// starts, so adding, moving or resizing one shifts all that follows.
bool writeBody(FieldWriter& out, const QInstrumentDescription& description, bool embed, std::string& error)
{
    out.bytes(QInstrumentFormat::magic.data(), QInstrumentFormat::magic.size());
    out.value(QInstrumentFormat::currentVersion);
    out.value(static_cast<uint8_t>(embed ? 1 : 0));
    out.string(description.name);
    out.string(description.company);
    out.value(description.settings);
    out.string(description.auxText);
    out.count(description.image.size());
    out.bytes(description.image.data(), description.image.size());
    out.string(description.layout);
    out.count(0);  // extra strings, which readers drop

    // A load puts the requested storage setting in force before it reads any sound.
    const int32_t bytesPerSample = description.settings.requestedSixteenBitStorage != 0 ? 2 : 4;
    std::set<std::string> embeddedNames;
    out.count(description.groups.size());
    for (const QGroupDescription& group : description.groups)
    {
        out.string(group.name);
        out.value(group.settings);
        if (!writeZones(out, group, embed, bytesPerSample, embeddedNames, error))
            return false;
    }
    return true;
}
}  // namespace

bool writeInstrument(const QInstrumentDescription& description, const std::string& utf8Path, bool embed,
                     std::string& error)
{
    if (!checkTexts(description, error))
        return false;

    const std::string temporaryPath = utf8Path + ".writing";
    std::FILE* output = QPlatform::openFile(temporaryPath, "wb");
    if (output == nullptr)
    {
        error = "cannot create \"" + temporaryPath + "\"";
        return false;
    }
    FieldWriter out(output);
    bool written = writeBody(out, description, embed, error);
    // Buffered bytes may fail only when flushed, so the flush comes before ok() is asked.
    if (written && (std::fflush(output) != 0 || !out.ok()))
    {
        error = "cannot write \"" + temporaryPath + "\"";
        written = false;
    }
    // The file is closed after a failure too, before it is renamed or removed. Testing written
    // last keeps an earlier error message from being replaced.
    if (std::fclose(output) != 0 && written)
    {
        error = "cannot write \"" + temporaryPath + "\"";
        written = false;
    }

    // Path conversion can throw on a platform whose paths are not UTF-8 inside; nothing here may.
    try
    {
        std::error_code status;
        if (written)
        {
            std::filesystem::rename(fileSystemPath(temporaryPath), fileSystemPath(utf8Path), status);
            if (!status)
                return true;
            // The message is taken now because remove below reuses status.
            error = "cannot replace \"" + utf8Path + "\": " + status.message();
        }
        std::filesystem::remove(fileSystemPath(temporaryPath), status);
    }
    catch (const std::exception& failure)
    {
        error = "cannot replace \"" + utf8Path + "\": " + failure.what();
    }
    return false;
}

// Copies texts, settings and sample paths, but no sound data, in group and zone order.
QInstrumentDescription describe(const QInstrument& instrument)
{
    QInstrumentDescription description;
    description.name = instrument.name();
    description.company = instrument.company();
    description.settings = instrument.settings();
    description.auxText = instrument.auxText();
    description.image = instrument.backgroundImage();
    description.layout = instrument.layout();
    for (int groupIndex = 0; groupIndex < instrument.groupCount(); ++groupIndex)
    {
        const QGroup& group = *instrument.groupAt(groupIndex);
        // This reference lasts until the next emplace_back on the same vector, so it is used
        // within this pass only.
        QGroupDescription& groupDescription = description.groups.emplace_back();
        groupDescription.name = group.name;
        groupDescription.settings = group.settings;
        for (int zoneIndex = 0; zoneIndex < group.zoneCount(); ++zoneIndex)
        {
            const QZone& zone = *group.zoneAt(zoneIndex);
            QZoneDescription& zoneDescription = groupDescription.zones.emplace_back();
            // The path becomes both the stored name and the place to open. A zone without a sound
            // still gets an entry with its settings.
            if (zone.sound != nullptr)
                zoneDescription.sampleName = zoneDescription.samplePath = zone.sound->path();
            zoneDescription.settings = zone.settings;
        }
    }
    return description;
}
