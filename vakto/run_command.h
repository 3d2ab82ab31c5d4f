// The command runner of vakto: checks the parsed command line and carries out the command.
#pragma once

#include "vakto/command_line.h"

// 0 success; 1 for a rejected command line or nothing found; -1 when a cancel came before acting;
// otherwise the number of failed thread operations.
int RunCommand(CommandOptions* options);
