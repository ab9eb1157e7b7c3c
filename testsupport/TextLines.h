#pragma once
// Program output as lines, line ends of either build removed.
#include <sstream>
#include <string>
#include <vector>

namespace testsupport {

using Lines = std::vector<std::string>;

inline Lines SplitLines(const std::string& text) {
  Lines lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

} // namespace testsupport
