// The port map's tables built the way the report built them before it streamed: the whole
// output cleaned, cut at its first "TCP", decoded, split into lines, every line parsed with the
// wide string's cuts into a row, then sorted and thinned. Kept only to check the streaming
// builder against.
#pragma once

#include "vakto/port_map.h"

namespace testsupport {

void OracleParseFportLine(const tarnel::C_WString& line, FportLineFields* fields);

int OracleBuildPortTables(const tarnel::C_String& output, const unsigned int& codePage, const FportInfoList& processes,
                          I_CommandLineSource* commandLines, FportTables* tables);

}  // namespace testsupport
