/*
 * Refuses the command with a fixed message, whatever the arguments.
 */
#include "Sf2Import.h"
#include "ToolMain.h"

int Sf2Import::main (const std::vector<std::string>&, const char* usageText)
{
    return ToolMain::usage ("qse-build", "not available yet", usageText);
}
