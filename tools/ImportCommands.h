#pragma once

#include <optional>
#include <string>
#include <utility>

// qse-build's import forms, after the command line was read. Each answers the exit code
// (ToolMain's conventions) and leaves no output behind when it fails.
namespace ImportCommands
{
struct Sf2Options
{
    std::string bank;
    std::string output;                         // the instrument file, or with all the folder
    std::optional<std::pair<int, int>> preset;  // bank and program
    bool all = false;
};

int fromSf2(const Sf2Options& options);

int fromSfz(const std::string& sfz, const std::string& output, bool embed);
}  // namespace ImportCommands
