// qse-build --from-sfz on the command line: the SFZ file read into a description and written as
// one instrument, with the importer's warnings on stderr.
#include "ImportCommands.h"
#include "SfzImport.h"
#include "ToolMain.h"

#include <filesystem>
#include <iostream>

namespace
{
const char* const tool = "qse-build";
}  // namespace

int ImportCommands::fromSfz(const std::string& sfz, const std::string& output, bool embed)
{
    std::error_code problem;
    if (!std::filesystem::is_regular_file(sfz, problem))
        return ToolMain::failure(tool, "no such file: " + sfz);
    const auto outputFile = std::filesystem::absolute(output).lexically_normal();

    QInstrumentDescription description;
    std::vector<std::string> warnings;
    std::string error;
    const bool built = SfzImport::build(sfz, outputFile.parent_path(), description, warnings, error);
    for (const auto& warning : warnings)
        std::cerr << tool << ": warning: " << warning << "\n";
    if (!built)
        return ToolMain::failure(tool, error);
    if (!writeInstrument(description, outputFile.string(), embed, error))
        return ToolMain::failure(tool, error);
    return ToolMain::ok;
}
