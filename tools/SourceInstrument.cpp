/*
 * Turns a file given on a command line into an instrument file ready to read. An instrument passes
 * straight through, while other sources go through the import cache, which supplies the file, its
 * temporary flag and the warnings.
 */
#include "SourceInstrument.h"

#include "ImportCache.h"
#include "InstrumentSource.h"

namespace SourceInstrument
{
bool resolve(const juce::File& file, std::optional<std::pair<int, int>> preset, Resolved& resolved, std::string& error)
{
    resolved = {};
    if (!file.existsAsFile())
    {
        error = "no such file: " + file.getFullPathName().toStdString();
        return false;
    }
    // A file whose kind is not recognised is treated as an instrument.
    const auto kind = InstrumentSource::kindOfFile(file).value_or(InstrumentSource::Kind::instrument);
    if (preset && kind != InstrumentSource::Kind::soundFont)
    {
        error = "--preset is for SoundFont banks (.sf2, .sf3): " + file.getFullPathName().toStdString();
        return false;
    }
    const auto path = file.getFullPathName();
    resolved.key =
        preset ? InstrumentSource::keyOf(path, preset->first, preset->second) : InstrumentSource::firstPresetKey(path);
    resolved.instrument = file;
    // The key is already set at this point; temporary and warnings keep the values from the reset
    // above.
    if (kind == InstrumentSource::Kind::instrument)
        return true;

    ImportCache cache(ImportCache::defaultFolder(), ImportCache::defaultBoundBytes);
    ImportCache::Entry entry;
    juce::String message;
    if (!cache.instrumentFor(InstrumentSource::fromKey(resolved.key), {}, entry, message))
    {
        error = message.toStdString();
        return false;
    }
    resolved.instrument = entry.instrument;
    resolved.temporary = entry.temporary;
    resolved.warnings = entry.warnings;
    return true;
}
}  // namespace SourceInstrument
