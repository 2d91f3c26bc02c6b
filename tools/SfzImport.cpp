/*
 * Refuses the command with a fixed message, whatever the arguments.
 */
#include "SfzImport.h"
#include "ToolMain.h"

int SfzImport::main (const std::vector<std::string>&, const char* usageText)
{
    return ToolMain::usage ("qse-build", "not available yet", usageText);
}
