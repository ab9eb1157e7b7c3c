#pragma once
// What the driver's whole-stack tests share: the virtual probe with its
// trace, the message-box log, and small 8051 programs.
#include <memory>
#include <string>
#include <vector>

#include "DriverHost.h"
#include "StagePaths.h"
#include "TextLines.h"
#include "VirtualProbe.h"
#include "platform/Environment.h"

namespace drivertest {

using testsupport::Lines;

// Commands the probe received, as "GG:CC" or, with details, the trace's
// summary ("command F5:09 param=0000 addr=0x0 len=0 inline=0/0").
inline Lines TraceCommands(const std::string& traceFile, bool details = false) {
  Lines out;
  for (const auto& line : testsupport::SplitLines(testsupport::ReadFile(traceFile))) {
    auto at = line.find("| command ");
    if (at == std::string::npos)
      continue;
    std::string summary = line.substr(at + 10);
    out.push_back(details ? summary : summary.substr(0, 5));
  }
  return out;
}

inline int CountOf(const Lines& lines, const std::string& item) {
  int n = 0;
  for (const auto& l : lines)
    n += l == item;
  return n;
}

// A counting loop:
//   0000 75 81 30  MOV SP,#30h
//   0003 E4        CLR A
//   0004 04        INC A
//   0005 F5 30     MOV 30h,A
//   0007 80 FB     SJMP 0004h
inline std::vector<uint8_t> CountingLoop() {
  return {0x75, 0x81, 0x30, 0xE4, 0x04, 0xF5, 0x30, 0x80, 0xFB};
}

} // namespace drivertest
