#pragma once

#include <string>
#include <vector>

namespace SfzImport
{
// qse-build's --from-sfz form: args are the whole command line after the program name.
// Answers the exit code (ToolMain's conventions).
int main (const std::vector<std::string>& args, const char* usageText);
}
