#pragma once

#include "InstrumentSource.h"

#include <juce_core/juce_core.h>

#include <functional>

// Instruments imported from SFZ files and SoundFont presets, kept as instrument files in the
// user's cache folder, so that opening a large library the second time reads one file instead of
// importing it again. An entry is named by a hash of what it was made from (the source's absolute
// path, size and modification time, the preset, the importers' version); a note beside it holds
// that text in full with the entry's size, so sources whose hashes meet never share an entry and
// a cut-off entry is never used. Entries are written under a temporary name and renamed, so a
// crash never leaves half of one; once the folder holds more than its bound the entries used
// least recently go first. SFZ entries name the library's own WAV files; SoundFont entries hold
// their sounds. Any thread but audio (the loader, a tool); every object on one folder shares it.
class ImportCache
{
public:
    static constexpr juce::int64 defaultBoundBytes = juce::int64{2} << 30;

    // Linux: "Tessaline/imports" under $XDG_CACHE_HOME (an absolute path; otherwise ~/.cache).
    // Windows: %LOCALAPPDATA%\Tessaline\imports. Elsewhere the user's application data folder.
    static juce::File defaultFolder();

    ImportCache(juce::File folder, juce::int64 boundBytes);

    struct Entry
    {
        juce::File instrument;  // the instrument file to load
        bool fromCache = false;
        // The folder could not keep the import (read-only, full): it was written to a file of the
        // temporary folder instead, which the caller deletes once it is loaded.
        bool temporary = false;
        juce::StringArray warnings;  // what the importer could not carry over (a fresh import)
    };

    // The instrument a source plays as: a whole entry made from the same file as it is now, or an
    // import made now (progress hears its fractions) and kept. False, with the importer's message,
    // when the source cannot be imported; nothing is kept then.
    bool instrumentFor(const InstrumentSource& source, const std::function<void(double)>& progress, Entry& entry,
                       juce::String& error);

    // An entry that turned out unusable (the engine could not read it): it goes, and the next
    // request imports the source again.
    void discard(const Entry& entry);

    const juce::File& folder() const { return place; }

private:
    juce::String identityOf(const InstrumentSource& source) const;
    juce::File entryFor(const juce::String& identity) const;
    void keepWithinBound(const juce::File& keep) const;

    juce::File place;
    juce::int64 bound;
};
