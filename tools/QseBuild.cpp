// qse-build: makes an instrument file from a JSON description, a SoundFont 2 preset or an SFZ
// instrument.
#include "ImportCommands.h"
#include "JsonDescription.h"
#include "ToolMain.h"
#include "format/QInstrumentWriter.h"

#include <juce_core/juce_core.h>
#include <nlohmann/json.hpp>

#include <algorithm>

namespace
{
const char* const tool = "qse-build";

// "BANK:PROGRAM" as two numbers from 0 to 65535, or nothing.
std::optional<std::pair<int, int>> presetOf(const std::string& text)
{
    // Accepts plain digits only, so a sign, a space or an empty part is refused. The limit of five
    // digits keeps std::stoi within the range of int; 65535 then passes and 65536 fails the
    // comparison.
    const auto number = [](const std::string& digits) -> std::optional<int>
    {
        if (digits.empty() || digits.size() > 5
            || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        const int value = std::stoi(digits);
        return value <= 65535 ? std::optional<int>(value) : std::nullopt;
    };
    // Splits at the first colon. In "0:0:1" the second part is "0:1", which is refused because of
    // its own colon.
    const auto colon = text.find(':');
    if (colon == std::string::npos)
        return std::nullopt;
    const auto bank = number(text.substr(0, colon));
    const auto program = number(text.substr(colon + 1));
    if (!bank || !program)
        return std::nullopt;
    return std::make_pair(*bank, *program);
}

// Goes from file to text, to JSON, to a description and finally to the instrument file, and stops
// at the first step that fails. The error text of that step becomes the tool's message.
int buildFromDescription(const std::string& descriptionPath, const std::string& outputPath, bool embed)
{
    // getChildFile keeps an absolute path as it is and resolves a relative one against this
    // directory.
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const auto descriptionFile = cwd.getChildFile(descriptionPath);
    const auto outputFile = cwd.getChildFile(outputPath);

    if (!descriptionFile.existsAsFile())
        return ToolMain::failure(tool, "no such file: " + descriptionFile.getFullPathName().toStdString());

    nlohmann::json json;
    std::string error;
    std::string text;
    if (!JsonDescription::readNamedFile(descriptionFile, JsonDescription::maxDescriptionBytes, text, error))
        return ToolMain::failure(tool, error);
    // parse sees only the text, not where it came from, so the file name is put in front of its
    // error. The same goes for fromJson below.
    if (!JsonDescription::parse(text, json, error))
        return ToolMain::failure(tool, descriptionFile.getFileName().toStdString() + ": " + error);

    QInstrumentDescription description;
    if (!JsonDescription::fromJson(json, descriptionFile.getParentDirectory(), outputFile.getParentDirectory(),
                                   description, error))
        return ToolMain::failure(tool, descriptionFile.getFileName().toStdString() + ": " + error);

    // embed plays no part in reading the description; it matters only from here on.
    if (!writeInstrument(description, outputFile.getFullPathName().toStdString(), embed, error))
        return ToolMain::failure(tool, error);
    return ToolMain::ok;
}
}  // namespace

// Takes one of three sources: a description, a SoundFont bank or an SFZ file. The parser turns
// away combinations that do not belong together, and the checks after it catch what is missing.
int main(int argc, char* argv[])
{
    CLI::App app{"qse-build DESCRIPTION.json -o OUT.qse [--embed]\n"
                 "qse-build --from-sf2 BANK.sf2 (--preset BANK:PROGRAM -o OUT.qse | --all -o FOLDER)\n"
                 "qse-build --from-sfz FILE.sfz -o OUT.qse [--embed]\n\n"
                 "Builds an instrument file from a JSON description (see the README for its keys), or imports\n"
                 "a SoundFont 2 preset or bank (always embedded) or an SFZ instrument. Sample and picture\n"
                 "paths in a description are relative to the description file.",
                 tool};
    app.footer(ToolMain::exitCodes("built"));

    std::string description, output, sf2, sfz, preset;
    bool embed = false, all = false;
    auto* fromDescription = app.add_option("DESCRIPTION.json", description, "the instrument's JSON description");
    auto* fromSf2 = app.add_option("--from-sf2", sf2, "import from this SoundFont 2 bank")->type_name("BANK.sf2");
    auto* fromSfz = app.add_option("--from-sfz", sfz, "import this SFZ instrument")->type_name("FILE.sfz");
    app.add_option("-o", output,
                   "the instrument file to write (replaced only when the build succeeds), or with --all "
                   "the folder")
        ->type_name("OUT")
        ->required();
    auto* embedFlag = app.add_flag("--embed", embed,
                                   "store the sample data inside the instrument instead of "
                                   "referring to the WAVs");
    // An empty string from the check means accepted in CLI11, and other text is the error to show.
    // Since it runs during parsing, the later presetOf(preset) call on a given value is known to
    // succeed.
    auto* presetOption = app.add_option("--preset", preset, "the SoundFont preset to import")
                             ->type_name("BANK:PROGRAM")
                             ->check(
                                 [](const std::string& text)
                                 {
                                     return presetOf(text) ? std::string()
                                                           : "--preset takes BANK:PROGRAM, two numbers (for example "
                                                             "0:0 or 128:0)";
                                 });
    auto* allFlag = app.add_flag("--all", all, "import every preset of the bank into the folder given by -o");

    // An exclusion works in both directions in CLI11, so each pair is stated once. The pointers
    // returned by add_option and add_flag are kept for these rules.
    fromDescription->excludes(fromSf2)->excludes(fromSfz);
    // --embed is ruled out here because a SoundFont import embeds its samples anyway.
    fromSf2->excludes(fromSfz)->excludes(embedFlag);
    // --preset and --all make sense only for a bank, and they contradict each other: one preset
    // into a file, or all of them into a folder.
    presetOption->needs(fromSf2)->excludes(allFlag);
    allFlag->needs(fromSf2);

    // A value here is an exit code that ends the program; an empty result means the arguments are
    // usable.
    if (const auto stop = ToolMain::parse(app, argc, argv))
        return *stop;

    if (!sf2.empty())
    {
        // The exclusion above stops both from being given, but not neither.
        if (!all && preset.empty())
            return ToolMain::usage(tool, "give either --preset BANK:PROGRAM or --all");
        // output names a file for a single preset and a folder with --all.
        return ImportCommands::fromSf2({sf2, output, all ? std::nullopt : presetOf(preset), all});
    }
    if (!sfz.empty())
        return ImportCommands::fromSfz(sfz, output, embed);
    // Checked last, when the other two sources are known to be absent, so this message means that
    // no source was given.
    if (description.empty())
        return ToolMain::usage(tool, "a description, --from-sf2 or --from-sfz is required");
    return buildFromDescription(description, output, embed);
}
