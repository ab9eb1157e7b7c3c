#pragma once
// What the programmer tests share: comparing probexcmd's printed lines, where
// the finishing time line cannot be known in advance, and reproducible
// images to program.
#include <gtest/gtest.h>

#include <cstdint>
#include <regex>
#include <string>

#include "TextLines.h"

namespace testsupport {

// Stands in an expected list for "----------Finished at:HH:MM:SS----------".
constexpr const char* kTimeLine = "<time line>";

// Compares line by line; kTimeLine matches any finishing time line.
inline void ExpectLines(const Lines& actual, const Lines& expected) {
  static const std::regex timeLine(
      "----------Finished at:[0-2][0-9]:[0-5][0-9]:[0-6][0-9]----------");
  ASSERT_EQ(actual.size(), expected.size()) << testing::PrintToString(actual);
  for (size_t i = 0; i < actual.size(); ++i) {
    if (expected[i] == kTimeLine)
      EXPECT_TRUE(std::regex_match(actual[i], timeLine)) << "line " << i << ": " << actual[i];
    else
      EXPECT_EQ(actual[i], expected[i]) << "line " << i;
  }
}

// size bytes of a pseudo-random pattern, the same for the same seed.
inline std::string Pattern(size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (char& c : bytes) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 16);
  }
  return bytes;
}

} // namespace testsupport
