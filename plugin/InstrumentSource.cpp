/*
 * Turns an instrument's key, a single string, into the file, bank and program it stands for, and
 * back. The two keyOf functions and key build the string and fromKey takes it apart, so a change
 * to the format must be made on both sides. The kind follows from the path's ending, or from a
 * bank number that is already set. Of the functions here, firstPresetKey alone reads a file's
 * contents.
 */
#include "InstrumentSource.h"

#include "FileText.h"
#include "SourceImport.h"

namespace
{
const juce::String separator(juce::File::getSeparatorString());

// "BANK:PROGRAM", both whole numbers of the format's range.
bool parsePreset(const juce::String& text, int& bank, int& program)
{
    // In "1:2:3" the program text would be "2:3", which the digit test rejects. Five digits at
    // most keep getIntValue from overflowing.
    const auto bankText = text.upToFirstOccurrenceOf(":", false, false);
    const auto programText = text.fromFirstOccurrenceOf(":", false, false);
    if (!text.containsChar(':') || bankText.isEmpty() || programText.isEmpty() || !bankText.containsOnly("0123456789")
        || !programText.containsOnly("0123456789") || bankText.length() > 5 || programText.length() > 5)
        return false;
    // Written before the range test: "99999:0" gets this far and then fails, so the outputs count
    // only on true.
    bank = bankText.getIntValue();
    program = programText.getIntValue();
    return bank <= 65535 && program <= 65535;
}
}  // namespace

juce::String InstrumentSource::keyOf(const juce::String& file)
{
    return file;
}

juce::String InstrumentSource::keyOf(const juce::String& bankFile, int bank, int program)
{
    return bankFile + separator + juce::String(bank) + ":" + juce::String(program);
}

InstrumentSource InstrumentSource::fromKey(const juce::String& key)
{
    InstrumentSource source;
    source.file = key;
    // For "/lib/GM.sf2/0:5" this is 11: the parent is "/lib/GM.sf2" and the rest "0:5". A drive's
    // colon lies before the last separator and is not taken for a preset's.
    const int last = key.lastIndexOf(separator);
    // A preset's last part holds a colon, which no name of a file a list holds does on Windows,
    // and few do elsewhere: the cheap test first, as menus of hundreds of entries ask for each.
    if (last > 0 && key.indexOfChar(last, ':') > last)
    {
        const auto parent = key.substring(0, last);
        int bank = -1, program = -1;
        if (kindOfFile(juce::File::createFileWithoutCheckingPath(parent)) == Kind::soundFont
            && parsePreset(key.substring(last + 1), bank, program))
        {
            source.file = parent;
            source.bank = bank;
            source.program = program;
        }
    }
    return source;
}

juce::String InstrumentSource::key() const
{
    return bank >= 0 ? keyOf(file, bank, program) : keyOf(file);
}

InstrumentSource::Kind InstrumentSource::kind() const
{
    if (bank >= 0)
        return Kind::soundFont;
    return kindOfFile(juce::File::createFileWithoutCheckingPath(file)).value_or(Kind::instrument);
}

std::optional<InstrumentSource::Kind> InstrumentSource::kindOfFile(const juce::File& file)
{
    const auto ending = file.getFileExtension().toLowerCase();
    if (ending == ".qse")
        return Kind::instrument;
    if (ending == ".sfz")
        return Kind::sfz;
    if (ending == ".sf2" || ending == ".sf3")
        return Kind::soundFont;
    return std::nullopt;
}

juce::String InstrumentSource::filePattern()
{
    // Keep in step with the endings kindOfFile accepts.
    return "*.qse;*.sfz;*.sf2;*.sf3";
}

juce::String InstrumentSource::firstPresetKey(const juce::String& key)
{
    const auto source = InstrumentSource::fromKey(key);
    if (source.kind() != InstrumentSource::Kind::soundFont || source.bank >= 0)
        return key;
    std::vector<SourceImport::PresetName> presets;
    std::string error;
    if (!SourceImport::listPresets(FileText::pathOf(juce::File(source.file)), presets, error) || presets.empty())
        return key;
    // The front entry is the first preset only as long as listPresets returns them in order.
    return InstrumentSource::keyOf(source.file, presets.front().bank, presets.front().program);
}
