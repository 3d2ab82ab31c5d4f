// The usage text of vakto (/h, /?, and after a line that was not understood).
#pragma once

#include <cstdio>

// To standard output when asked for; after a refused line, where that line's message went.
void PrintUsage(FILE* stream);
