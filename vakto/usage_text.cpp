// The usage text of vakto, in the process's language.
#include "vakto/usage_text.h"

#include <cstdio>

#include "foundation/console_text.h"
#include "vakto/texts.h"

void PrintUsage(FILE* stream) { tarnel::common::tarnel_WriteText(stream, Text(TextUsage)); }
