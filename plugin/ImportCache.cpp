#include "ImportCache.h"

#include "FileText.h"
#include "PluginSettings.h"
#include "SourceImport.h"
#include "format/QInstrumentWriter.h"

#include <algorithm>

namespace
{
const char* const noteEnding = ".source";

// 64-bit FNV-1a: a stable name for an identity, the same in every build and run.
juce::String hashOf(const juce::String& text)
{
    juce::uint64 hash = 14695981039346656037ull;
    for (const auto* c = text.toRawUTF8(); *c != 0; ++c)
    {
        hash ^= static_cast<juce::uint8>(*c);
        hash *= 1099511628211ull;
    }
    return juce::String::toHexString(static_cast<juce::int64>(hash)).paddedLeft('0', 16);
}

juce::File noteOf(const juce::File& entry)
{
    return entry.withFileExtension(noteEnding);
}

// Times to the file system's own resolution: the framework's are whole seconds on Linux, too
// coarse to tell apart a source changed twice in a second, or entries used one after the other.
std::filesystem::file_time_type modifiedAt(const juce::File& file)
{
    std::error_code status;
    return std::filesystem::last_write_time(FileText::pathOf(file), status);
}

void touch(const juce::File& file)
{
    std::error_code status;
    std::filesystem::last_write_time(FileText::pathOf(file), std::filesystem::file_time_type::clock::now(), status);
}
}  // namespace

juce::File ImportCache::defaultFolder()
{
#if JUCE_LINUX || JUCE_BSD
    return PluginSettings::xdgFolder("XDG_CACHE_HOME", ".cache").getChildFile("Tessaline").getChildFile("imports");
#elif JUCE_WINDOWS
    const auto local = juce::SystemStats::getEnvironmentVariable("LOCALAPPDATA", {});
    const auto base = juce::File::isAbsolutePath(local)
                          ? juce::File(local)
                          : juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory);
    return base.getChildFile("Tessaline").getChildFile("imports");
#else
    return juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
        .getChildFile("Tessaline")
        .getChildFile("imports");
#endif
}

ImportCache::ImportCache(juce::File folder, juce::int64 boundBytes) : place(std::move(folder)), bound(boundBytes)
{
}

juce::String ImportCache::identityOf(const InstrumentSource& source) const
{
    const juce::File file(source.file);
    return "source " + file.getFullPathName() + "\nsize " + juce::String(file.getSize()) + "\nmodified "
           + juce::String(static_cast<juce::int64>(modifiedAt(file).time_since_epoch().count())) + "\npreset "
           + juce::String(source.bank) + ":" + juce::String(source.program) + "\nimporter "
           + juce::String(SourceImport::version);
}

juce::File ImportCache::entryFor(const juce::String& identity) const
{
    return place.getChildFile(hashOf(identity) + ".qse");
}

bool ImportCache::instrumentFor(const InstrumentSource& source, const std::function<void(double)>& progress,
                                Entry& entry, juce::String& error)
{
    entry = {};
    const juce::File file(source.file);
    if (!file.existsAsFile())
    {
        error = "no such file: " + source.file;
        return false;
    }
    const auto identity = identityOf(source);
    const auto cached = entryFor(identity);

    // A whole entry of the same source: the note names it in full, with the entry's size.
    const auto note = juce::StringArray::fromLines(noteOf(cached).loadFileAsString());
    if (cached.existsAsFile() && note.size() >= 2 && note.joinIntoString("\n", 0, note.size() - 1) == identity
        && note[note.size() - 1] == "bytes " + juce::String(cached.getSize()))
    {
        // Touched, so that the bound removes the entries used least recently first.
        touch(cached);
        entry.instrument = cached;
        entry.fromCache = true;
        return true;
    }

    SourceImport::Imported imported;
    std::string message;
    std::optional<SourceImport::Preset> preset;
    if (source.bank >= 0)
        preset = SourceImport::Preset{source.bank, source.program};
    if (!SourceImport::read(FileText::pathOf(file), preset, imported, message, progress))
    {
        error = FileText::toString(message);  // it quotes the source file
        return false;
    }
    for (const auto& warning : imported.warnings)
        entry.warnings.add(FileText::toString(warning));

    // Kept in the cache when it can be; otherwise in a file of the temporary folder, so that the
    // instrument still plays from a read-only or full cache.
    if (place.createDirectory()
        && writeInstrument(imported.description, cached.getFullPathName().toStdString(), imported.embed, message)
        && noteOf(cached).replaceWithText(identity + "\nbytes " + juce::String(cached.getSize()), false, false, "\n"))
    {
        entry.instrument = cached;
        keepWithinBound(cached);
        return true;
    }
    cached.deleteFile();
    const auto temporary =
        juce::File::getSpecialLocation(juce::File::tempDirectory).getNonexistentChildFile("tessaline-import", ".qse");
    if (!writeInstrument(imported.description, temporary.getFullPathName().toStdString(), imported.embed, message))
    {
        error = "cannot write the imported instrument: " + FileText::toString(message);
        return false;
    }
    entry.instrument = temporary;
    entry.temporary = true;
    return true;
}

void ImportCache::discard(const Entry& entry)
{
    entry.instrument.deleteFile();
    noteOf(entry.instrument).deleteFile();
}

void ImportCache::keepWithinBound(const juce::File& keep) const
{
    auto entries = place.findChildFiles(juce::File::findFiles, false, "*.qse");
    juce::int64 total = 0;
    for (const auto& entry : entries)
        total += entry.getSize() + noteOf(entry).getSize();
    if (total <= bound)
        return;
    std::vector<std::pair<std::filesystem::file_time_type, juce::File>> byUse;
    for (const auto& entry : entries)
        byUse.emplace_back(modifiedAt(entry), entry);
    std::sort(byUse.begin(), byUse.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [usedAt, entry] : byUse)
    {
        if (total <= bound)
            break;
        if (entry == keep)
            continue;
        const auto size = entry.getSize() + noteOf(entry).getSize();
        // An entry that another process still plays from may refuse to go (Windows): it stays.
        if (entry.deleteFile())
        {
            noteOf(entry).deleteFile();
            total -= size;
        }
    }
}
