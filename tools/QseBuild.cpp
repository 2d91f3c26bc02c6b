// qse-build: makes an instrument file from a JSON description.
#include "JsonDescription.h"
#include "QInstrumentWriter.h"
#include "Sf2Import.h"
#include "SfzImport.h"
#include "ToolMain.h"

#include <juce_core/juce_core.h>

namespace
{
const char* const tool = "qse-build";

const char* const usageText =
    "usage: qse-build DESCRIPTION.json -o OUT.qse [--embed]\n"
    "       qse-build --from-sf2 BANK.sf2 (--preset BANK:PROGRAM -o OUT.qse | --all -o FOLDER)\n"
    "       qse-build --from-sfz FILE.sfz -o OUT.qse [--embed]\n"
    "\n"
    "Builds an instrument file from a JSON description (see the README for its keys), or imports\n"
    "a SoundFont 2 bank (always embedded) or an SFZ instrument.\n"
    "Sample and picture paths in the description are relative to the description file.\n"
    "  -o OUT.qse   the instrument file to write (replaced only when the build succeeds)\n"
    "  --embed      store the sample data inside the instrument instead of referring to the WAVs\n"
    "  --help       show this text\n"
    "Exit codes: 0 built, 1 bad input, 2 usage error.\n";

struct Arguments
{
    juce::String description;
    juce::String output;
    bool embed = false;
};
}

int main (int argc, char* argv[])
{
    const std::vector<std::string> all (argv + 1, argv + argc);
    for (const auto& arg : all)
    {
        if (arg == "--from-sf2")
            return Sf2Import::main (all, usageText);
        if (arg == "--from-sfz")
            return SfzImport::main (all, usageText);
    }

    Arguments args;
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        if (arg == "--help" || arg == "-h")
        {
            std::cout << usageText;
            return ToolMain::ok;
        }
        if (arg == "-o")
        {
            if (++i == argc)
                return ToolMain::usage (tool, "-o needs a file name", usageText);
            args.output = argv[i];
        }
        else if (arg == "--embed")
            args.embed = true;
        else if (arg.startsWith ("-"))
            return ToolMain::usage (tool, "unknown option " + arg.toStdString(), usageText);
        else if (args.description.isEmpty())
            args.description = arg;
        else
            return ToolMain::usage (tool, "more than one description given", usageText);
    }
    if (args.description.isEmpty() || args.output.isEmpty())
        return ToolMain::usage (tool, "a description and -o OUT.qse are required", usageText);

    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const auto descriptionFile = cwd.getChildFile (args.description);
    const auto outputFile = cwd.getChildFile (args.output);

    if (! descriptionFile.existsAsFile())
        return ToolMain::failure (tool, "no such file: " + descriptionFile.getFullPathName().toStdString());

    juce::var json;
    const auto parsed = juce::JSON::parse (descriptionFile.loadFileAsString(), json);
    if (parsed.failed())
        return ToolMain::failure (tool, descriptionFile.getFileName().toStdString() + ": " + parsed.getErrorMessage().toStdString());

    QInstrumentDescription description;
    std::string error;
    if (! JsonDescription::fromJson (json, descriptionFile.getParentDirectory(), outputFile.getParentDirectory(),
                                     description, error))
        return ToolMain::failure (tool, descriptionFile.getFileName().toStdString() + ": " + error);

    if (! writeInstrument (description, outputFile.getFullPathName().toStdString(), args.embed, error))
        return ToolMain::failure (tool, error);

    return ToolMain::ok;
}
