#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// What a place in the instrument list names: an instrument file of our own (.qse), an SFZ
// instrument (.sfz), or one preset of a SoundFont bank (.sf2, .sf3). The list, the host's
// programs and the saved state name each by a key: the file's full path, and for a preset the
// bank's path, a separator and "BANK:PROGRAM" ("/lib/GM.sf2/0:5"). No real file can have that
// path (a bank is a file, not a folder), so every key tells what it names. Any thread.
struct InstrumentSource
{
    enum class Kind
    {
        instrument,  // .qse, loaded as it is
        sfz,         // imported, samples read from the library's own files
        soundFont    // one preset imported from the bank
    };

    juce::String file;  // the file on disk
    int bank = -1, program = -1;

    // The key of a file, or of a bank's preset.
    static juce::String keyOf(const juce::String& file);
    static juce::String keyOf(const juce::String& bankFile, int bank, int program);
    // What a key names; a key whose file has no ending we read still names that file (and loads
    // as an instrument of our own, which then fails as any unreadable file does).
    static InstrumentSource fromKey(const juce::String& key);

    juce::String key() const;
    Kind kind() const;
    bool isImported() const { return kind() != Kind::instrument; }

    // The key of a bank's first preset (by bank and program) for the bank's own path, read from
    // its header chunks; any other key, or a bank that cannot be read, as it is.
    static juce::String firstPresetKey(const juce::String& key);

    // The kinds by the file's ending, without regard to case.
    static std::optional<Kind> kindOfFile(const juce::File& file);
    // The file pattern of every kind, for scans and choosers: "*.qse;*.sfz;*.sf2;*.sf3".
    static juce::String filePattern();
};
