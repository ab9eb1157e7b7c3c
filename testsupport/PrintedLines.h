#pragma once
// A printf-style message printer for the ports' Display that keeps every
// line it is given, for tests to compare. The lines are shared by the whole
// test program (the printer is a plain function pointer).
#include "TextLines.h"

namespace testsupport {

int RecordingPrinter(const char* format, ...);
// The lines printed since the last ClearPrinted, in order.
Lines Printed();
void ClearPrinted();

} // namespace testsupport
