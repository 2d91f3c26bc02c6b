/*
 * Turns an SFZ file or a SoundFont bank into one Imported: an instrument description, its warnings
 * and an embed flag. Control enters through read, which picks the reader by file extension; the
 * bank reader loads the whole file, parses it, settles on one preset and has that described, while
 * the SFZ reader builds the description and then rewrites its sample names. Listing a bank's
 * presets is a separate path that reads just the preset list from a stream. Failures come back as
 * false with a message in error.
 */
#include "SourceImport.h"

#include "Sf2File.h"
#include "Sf2Import.h"
#include "SfzImport.h"
#include "platform/QPlatform.h"
#include "sound/QSamplePath.h"

#include <algorithm>
#include <charconv>
#include <fstream>

namespace fs = std::filesystem;

namespace SourceImport
{
namespace
{
std::string lowerCase(std::string text)
{
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // UTF-8 bytes above 127 become where char is signed.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string utf8Of(const fs::path& path)
{
    const auto text = path.u8string();
    // Copied by iterators because u8string returns char8_t text from C++20 on, which does not
    // convert to std::string.
    return std::string(text.begin(), text.end());
}

bool readSoundFont(const fs::path& file, std::optional<Preset> preset, Imported& imported, std::string& error,
                   const std::function<void(double)>& progress)
{
    std::vector<uint8_t> bytes;
    if (!readBank(file, bytes, error))
        return false;
    if (progress)
        progress(0.3);
    Sf2File bank;
    if (!bank.parse(std::move(bytes), error))
    {
        error = utf8Of(file.filename()) + ": " + error;
        return false;
    }
    const auto& presets = bank.presets();
    std::optional<size_t> chosen;
    // With a requested preset the first exact match wins and ends the loop. Without one the whole
    // list is scanned for the lowest bank, then the lowest program: from 0:5, 128:0, 0:2 it takes
    // 0:2. The strict comparison keeps the earlier of two presets with equal numbers.
    for (size_t i = 0; i < presets.size(); ++i)
    {
        const Preset own{presets[i].bank, presets[i].program};
        if (preset ? own == *preset : !chosen || own < Preset{presets[*chosen].bank, presets[*chosen].program})
            chosen = i;
        if (preset && chosen)
            break;
    }
    if (!chosen)
    {
        error = utf8Of(file.filename()) + ": "
                + (preset ? "preset " + std::to_string(preset->first) + ":" + std::to_string(preset->second)
                                + " is not in the bank"
                          : std::string("the bank holds no preset"));
        return false;
    }
    Sf2Import::Notes notes;
    // Loading the file counts as the first 0.3 of the work, so the description's own fraction is
    // scaled into the rest: 0.5 is reported as 0.65.
    const auto zoneProgress = [&progress](double fraction)
    {
        if (progress)
            progress(0.3 + 0.7 * fraction);
    };
    if (!Sf2Import::describePreset(bank, *chosen, imported.description, notes, error, zoneProgress))
    {
        error = utf8Of(file.filename()) + ": " + error;
        return false;
    }
    const auto label = Sf2Import::presetLabel(presets[*chosen]);
    for (const auto& item : notes.ignored)
        imported.warnings.push_back(label + ": ignored: " + item);
    for (const auto& item : notes.approximated)
        imported.warnings.push_back(label + ": approximated: " + item);
    imported.embed = true;
    if (progress)
        progress(1.0);
    return true;
}

bool readSfz(const fs::path& file, Imported& imported, std::string& error, const std::function<void(double)>& progress)
{
    if (!SfzImport::build(file, file.parent_path(), imported.description, imported.warnings, error, progress))
        return false;
    // The names, relative to the SFZ file's folder, made absolute the way the engine would
    // resolve them for an instrument beside it: the instrument may then be written anywhere.
    auto sfzPath = utf8Of(fs::absolute(file).lexically_normal());
    std::replace(sfzPath.begin(), sfzPath.end(), '/', '\\');
    for (auto& group : imported.description.groups)
        for (auto& zone : group.zones)
            zone.sampleName = resolveSamplePath(zone.sampleName, sfzPath);
    imported.embed = false;
    if (progress)
        progress(1.0);
    return true;
}
}  // namespace

// Goes by the extension alone, ignoring case, so "Piano.SF2" is a SoundFont whether or not the
// file exists.
std::optional<Kind> kindOf(const fs::path& file)
{
    const auto ending = lowerCase(utf8Of(file.extension()));
    if (ending == ".sfz")
        return Kind::sfz;
    if (ending == ".sf2" || ending == ".sf3")
        return Kind::soundFont;
    return std::nullopt;
}

bool read(const fs::path& file, std::optional<Preset> preset, Imported& imported, std::string& error,
          const std::function<void(double)>& progress)
{
    // Clears results of an earlier call. After a failure imported may be partly filled, so use it
    // only when true is returned.
    imported = {};
    const auto kind = kindOf(file);
    if (!kind)
    {
        error = utf8Of(file.filename()) + ": neither an SFZ instrument nor a SoundFont bank";
        return false;
    }
    // With an error_code a failed lookup gives false here instead of throwing.
    std::error_code status;
    if (!fs::is_regular_file(file, status))
    {
        error = "no such file: " + utf8Of(file);
        return false;
    }
    // The preset applies to banks only; for an SFZ file it is dropped.
    return *kind == Kind::sfz ? readSfz(file, imported, error, progress)
                              : readSoundFont(file, preset, imported, error, progress);
}

bool listPresets(const fs::path& bankFile, std::vector<PresetName>& presets, std::string& error)
{
    presets.clear();
    // Looked at before the stream opens it: a FIFO's open would wait for a writer.
    std::FILE* regular = QPlatform::openRegularFile(utf8Of(bankFile));
    if (regular == nullptr)
    {
        error = "cannot read " + utf8Of(bankFile);
        return false;
    }
    std::fclose(regular);
    std::ifstream in(bankFile, std::ios::binary);
    if (!in)
    {
        error = "cannot read " + utf8Of(bankFile);
        return false;
    }
    std::vector<Sf2File::Preset> found;
    if (!Sf2File::readPresetList(in, found, error))
    {
        error = utf8Of(bankFile.filename()) + ": " + error;
        return false;
    }
    for (const auto& preset : found)
        presets.push_back({preset.name, preset.bank, preset.program});
    // Ordered by bank, then program; the stable sort leaves presets with equal numbers in the
    // order they were read.
    std::stable_sort(presets.begin(), presets.end(),
                     [](const PresetName& a, const PresetName& b) {
                         return Preset{a.bank, a.program} < Preset{b.bank, b.program};
                     });
    return true;
}

std::optional<Preset> parsePreset(const std::string& text)
{
    const auto colon = text.find(':');
    if (colon == std::string::npos)
        return std::nullopt;
    int bank = -1, program = -1;
    const char* const first = text.data();
    const char* const end = first + text.size();
    const auto parsedBank = std::from_chars(first, first + colon, bank);
    const auto parsedProgram = std::from_chars(first + colon + 1, end, program);
    // Both numbers must use up their whole side of the first colon. "0:12" gives bank 0, program
    // 12; "0:" has no digits to parse, "1:2:3" stops at the second colon, and "-1:0" parses but
    // falls outside 0 to 65535.
    if (parsedBank.ec != std::errc() || parsedBank.ptr != first + colon || parsedProgram.ec != std::errc()
        || parsedProgram.ptr != end || bank < 0 || bank > 65535 || program < 0 || program > 65535)
        return std::nullopt;
    return Preset{bank, program};
}
bool readBank(const fs::path& file, std::vector<uint8_t>& bytes, std::string& error)
{
    std::string why;
    if (QPlatform::readRegularFile(utf8Of(file), maxBankBytes, bytes, why))
        return true;
    error = why + ": " + utf8Of(file);
    return false;
}
}  // namespace SourceImport
