// The usage text of vakto, in the process's language.
#include "vakto/usage_text.h"

#include <cstdio>

#include "foundation/console_text.h"
#include "vakto/texts.h"

void PrintUsage() { tarnel::common::tarnel_WriteText(stdout, Text(TextUsage)); }
