// The usage text of vakto (/h, /?, and after a line that was not understood).
#pragma once

void PrintUsage();
