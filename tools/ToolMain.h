#pragma once

#include <iostream>
#include <string>

// Conventions shared by the command-line tools: exit codes and one-line messages on stderr.
namespace ToolMain
{
constexpr int ok = 0;
constexpr int badInput = 1;
constexpr int usageError = 2;

inline int usage (const char* tool, const std::string& problem, const char* usageText)
{
    std::cerr << tool << ": " << problem << "\n" << usageText;
    return usageError;
}

inline int failure (const char* tool, const std::string& message)
{
    std::cerr << tool << ": " << message << "\n";
    return badInput;
}
}
