#pragma once

#include <CLI/CLI.hpp>

#include "platform/QPlatform.h"

#include <iostream>
#include <optional>
#include <string>
#include <unistd.h>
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

// A line on stderr redrawn in place while long work goes on, only when a person is watching (a
// terminal): quiet in scripts and logs. Whatever else goes to stderr clears it first.
class StatusLine
{
public:
    StatusLine() : enabled(isatty(STDERR_FILENO) != 0) {}
    ~StatusLine() { clear(); }
    StatusLine(const StatusLine&) = delete;
    StatusLine& operator=(const StatusLine&) = delete;

    void show(const std::string& text)
    {
        if (!enabled)
            return;
        clear();
        std::cerr << text << std::flush;
        shown = text.size();
    }
    void clear()
    {
        if (enabled && shown > 0)
            std::cerr << "\r" << std::string(shown, ' ') << "\r" << std::flush;
        shown = 0;
    }

private:
    bool enabled;
    size_t shown = 0;
};

// The epilogue every tool's --help ends with.
inline std::string exitCodes(const char* done)
{
    return std::string("Exit codes: 0 ") + done + ", 1 bad input, 2 usage error.";
}
}  // namespace ToolMain
