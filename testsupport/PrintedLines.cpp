/*
 * Keeps each formatted line from RecordingPrinter in one process-wide list, guarded by a mutex
 * that Printed and ClearPrinted also take.
 */
#include "PrintedLines.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace testsupport {

namespace {
std::mutex printedMutex;
Lines printed;
} // namespace

int RecordingPrinter(const char* format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  // Text beyond 511 characters is cut off, and vsnprintf still ends the buffer with a zero.
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  std::lock_guard<std::mutex> lock(printedMutex);
  printed.push_back(buffer);
  return 0;
}

Lines Printed() {
  std::lock_guard<std::mutex> lock(printedMutex);
  return printed;
}

void ClearPrinted() {
  std::lock_guard<std::mutex> lock(printedMutex);
  printed.clear();
}

} // namespace testsupport
