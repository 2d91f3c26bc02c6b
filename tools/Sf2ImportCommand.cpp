// qse-build --from-sf2 on the command line: arguments, reading the bank, and writing one
// instrument or a whole folder of them without leaving a partial result.
#include "ImportCommands.h"
#include "Sf2File.h"
#include "Sf2Import.h"
#include "SourceImport.h"
#include "ToolMain.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{
const char* const tool = "qse-build";

// A path built from a plain std::string is read in the platform's own narrow encoding; going
// through char8_t marks the bytes as UTF-8 on every system.
fs::path pathOf(const std::string& utf8)
{
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string utf8Of(const fs::path& path)
{
    const auto text = path.u8string();
    return std::string(text.begin(), text.end());
}

// Prints one line per preset, with the semicolon only when both lists have entries, as in "label:
// ignored: a, b; approximated: c". A preset without notes prints nothing.
void warn(const Sf2File::Preset& preset, const Sf2Import::Notes& notes)
{
    if (notes.empty())
        return;
    const auto join = [](const std::vector<std::string>& items)
    {
        std::string text;
        for (const auto& item : items)
            text += (text.empty() ? "" : ", ") + item;
        return text;
    };
    std::cerr << tool << ": warning: " << Sf2Import::presetLabel(preset) << ": ";
    if (!notes.ignored.empty())
        std::cerr << "ignored: " << join(notes.ignored) << (notes.approximated.empty() ? "" : "; ");
    if (!notes.approximated.empty())
        std::cerr << "approximated: " << join(notes.approximated);
    std::cerr << "\n";
}

// File names for every preset: the safe name, and for names that two presets share (compared
// without case, as some file systems do) the bank and program appended to each of them.
std::vector<std::string> fileNames(const std::vector<Sf2File::Preset>& presets)
{
    // Folded text serves only as a key for comparing; the file names keep their own case. The
    // unsigned char parameter matters because std::tolower is undefined for negative values, which
    // UTF-8 bytes can be in a signed char.
    const auto folded = [](std::string text)
    {
        std::transform(text.begin(), text.end(), text.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return text;
    };
    std::vector<std::string> names;
    // All names are counted before any is settled, so the first of two sharing presets gets the
    // suffix as well as the second.
    std::map<std::string, int> uses;
    for (const auto& preset : presets)
    {
        names.push_back(Sf2Import::safeFileName(preset.name));
        ++uses[folded(names.back())];
    }
    std::set<std::string> taken;
    // "Piano" at 0:0 and "piano" at 0:1 become "Piano (0-0).qse" and "piano (0-1).qse"; a name
    // used once stays as it is. Entry i always belongs to preset i, which importAll relies on.
    for (size_t i = 0; i < presets.size(); ++i)
    {
        std::string name = names[i];
        if (uses[folded(name)] > 1)
            name += " (" + std::to_string(presets[i].bank) + "-" + std::to_string(presets[i].program) + ")";
        // Two presets with the same name, bank and program: number the later ones.
        std::string candidate = name;
        // The insertion both tests and reserves the name. Two "Piano" presets at 0:0 give "Piano
        // (0-0)" and "Piano (0-0) 2". It also catches a preset whose own name happens to equal
        // another's suffixed one.
        for (int n = 2; !taken.insert(folded(candidate)).second; ++n)
            candidate = name + " " + std::to_string(n);
        names[i] = candidate + ".qse";
    }
    return names;
}

// Writes the single preset named by args.preset, which must hold a value here because it is
// dereferenced without a test.
int importOne(const Sf2File& bank, const std::string& bankName, const ImportCommands::Sf2Options& args)
{
    const auto& presets = bank.presets();
    // If two presets share bank and program, the first in the bank's order is taken.
    const auto found = std::find_if(presets.begin(), presets.end(),
                                    [&](const Sf2File::Preset& p)
                                    { return p.bank == args.preset->first && p.program == args.preset->second; });
    if (found == presets.end())
        return ToolMain::failure(tool, bankName + ": no preset " + std::to_string(args.preset->first) + ":"
                                           + std::to_string(args.preset->second) + " (the bank has "
                                           + std::to_string(presets.size()) + " presets)");
    QInstrumentDescription description;
    Sf2Import::Notes notes;
    std::string error;
    if (!Sf2Import::describePreset(bank, static_cast<size_t>(found - presets.begin()), description, notes, error))
        return ToolMain::failure(tool, bankName + ": " + error);
    if (!writeInstrument(description, utf8Of(fs::absolute(pathOf(args.output))), true, error))
        return ToolMain::failure(tool, error);
    // Notes are printed only once the instrument is written, so a failed import reports just its
    // error.
    warn(*found, notes);
    return ToolMain::ok;
}

// Every preset into the folder, all or nothing: the instruments are written into a staging folder
// inside it and moved to their names only when every one was written.
int importAll(const Sf2File& bank, const std::string& bankName, const ImportCommands::Sf2Options& args)
{
    const auto& presets = bank.presets();
    if (presets.empty())
        return ToolMain::failure(tool, bankName + ": pdta/phdr: the bank has no presets");
    // The overloads taking an error_code report through status instead of throwing, so these
    // failures get a message naming the folder.
    std::error_code status;
    const fs::path folder = fs::absolute(pathOf(args.output), status);
    if (status)
        return ToolMain::failure(tool, "cannot use \"" + args.output + "\" as a folder");
    // Remembered for the rollback: a folder that was there before the run must survive a failure,
    // while one created here is removed whole.
    const bool existed = fs::exists(folder, status);
    if (existed && !fs::is_directory(folder, status))
        return ToolMain::failure(tool, "\"" + args.output + "\" exists and is not a folder");
    if (!existed && !fs::create_directories(folder, status))
        return ToolMain::failure(tool, "cannot create the folder \"" + args.output + "\"");

    // Staging lies inside the destination so that the later renames stay within one file system
    // and need no copying. The process id keeps two runs into the same folder apart.
    const fs::path staging = folder / (".qse-build-sf2-" + std::to_string(::getpid()));
    std::vector<fs::path> moved;
    // Preset n of N and its name, on a terminal.
    ToolMain::StatusLine progress;
    // Undoes the run and returns the exit code, so callers can write "return fail(...)". Clean-up
    // uses its own error_code, so trouble while removing files does not replace the message that
    // caused it.
    const auto fail = [&](const std::string& message)
    {
        progress.clear();
        std::error_code ignored;
        for (const auto& path : moved)
            fs::remove(path, ignored);
        fs::remove_all(staging, ignored);
        if (!existed)
            fs::remove_all(folder, ignored);
        return ToolMain::failure(tool, message);
    };
    // create_directory also answers false when the name already exists, so a run never writes
    // among files left in an earlier staging folder.
    if (!fs::create_directory(staging, status))
        return fail("cannot create a staging folder in \"" + args.output + "\"");

    const auto names = fileNames(presets);
    // Until this loop has finished, instruments exist only in staging; one preset that cannot be
    // described or written ends the whole import.
    for (size_t i = 0; i < presets.size(); ++i)
    {
        progress.show("preset " + std::to_string(i + 1) + " of " + std::to_string(presets.size()) + ": "
                      + presets[i].name);
        QInstrumentDescription description;
        Sf2Import::Notes notes;
        std::string error;
        if (!Sf2Import::describePreset(bank, i, description, notes, error))
            return fail(bankName + ": " + error);
        if (!writeInstrument(description, utf8Of(staging / pathOf(names[i])), true, error))
            return fail(error);
        // The status line has to go before warn writes, since both share stderr and the warning
        // would otherwise continue on the same line.
        progress.clear();
        warn(presets[i], notes);
    }
    progress.clear();
    for (const auto& name : names)
    {
        const fs::path target = folder / pathOf(name);
        fs::rename(staging / pathOf(name), target, status);
        if (status)
            return fail("cannot move \"" + name + "\" into \"" + args.output + "\": " + status.message());
        // Recorded only after its rename succeeded, so a rollback removes just the files this run
        // has put in place.
        moved.push_back(target);
    }
    // Staging is empty by now and the instruments are in place, so a failure to remove it does not
    // change the exit code.
    fs::remove_all(staging, status);
    return ToolMain::ok;
}
}  // namespace

int ImportCommands::fromSf2(const Sf2Options& parsed)
{
    // Messages carry the bank's file name without its folders.
    const std::string bankName = utf8Of(pathOf(parsed.bank).filename());
    std::vector<uint8_t> bytes;
    std::string readError;
    if (!SourceImport::readBank(pathOf(parsed.bank), bytes, readError))
        return ToolMain::failure(tool, readError);
    Sf2File bank;
    std::string error;
    // The bytes are moved into the parser and must not be read afterwards. Parse errors get the
    // bank's name in front, whereas readBank's message is printed as it comes.
    if (!bank.parse(std::move(bytes), error))
        return ToolMain::failure(tool, bankName + ": " + error);

    // Path conversions can throw on a system whose paths are not UTF-8 inside.
    try
    {
        return parsed.all ? importAll(bank, bankName, parsed) : importOne(bank, bankName, parsed);
    }
    catch (const std::exception& failure)
    {
        return ToolMain::failure(tool, failure.what());
    }
}
