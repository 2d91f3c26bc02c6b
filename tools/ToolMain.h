#pragma once

#include <CLI/CLI.hpp>

#include "platform/QPlatform.h"

#include <iostream>
#include <optional>
#include <string>
#include <vector>

// Conventions shared by the command-line tools: exit codes, one-line messages on stderr, and
// command lines read by CLI11.
namespace ToolMain
{
constexpr int ok = 0;
constexpr int badInput = 1;
constexpr int usageError = 2;

// A usage mistake found after parsing: the message, a pointer to --help, and the usage exit code.
inline int usage(const std::string& tool, const std::string& problem)
{
    std::cerr << tool << ": " << problem << "\nRun " << tool << " --help for the usage.\n";
    return usageError;
}

inline int failure(const std::string& tool, const std::string& message)
{
    std::cerr << tool << ": " << message << "\n";
    return badInput;
}

// Parses the command line, read in UTF-8 on every platform. Answers an exit code when the program is to stop here (0 after
// printing --help, 2 for a usage mistake) and nothing when it goes on.
inline std::optional<int> parse(CLI::App& app, int argc, char** argv)
{
    try
    {
        const auto arguments = QPlatform::commandLineArguments(argc, argv);
        std::vector<const char*> pointers;
        for (const auto& argument : arguments)
            pointers.push_back(argument.c_str());
        app.parse(static_cast<int>(pointers.size()), pointers.data());
        return std::nullopt;
    }
    catch (const CLI::CallForHelp&)
    {
        std::cout << app.help();
        return ok;
    }
    catch (const CLI::ParseError& mistake)
    {
        return usage(app.get_name(), mistake.what());
    }
}

// The epilogue every tool's --help ends with.
inline std::string exitCodes(const char* done)
{
    return std::string("Exit codes: 0 ") + done + ", 1 bad input, 2 usage error.";
}
}  // namespace ToolMain
