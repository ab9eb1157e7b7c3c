// Hit conditions and log messages as the client writes them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BreakpointRules.h"

namespace probexdap {
namespace {

// The hits (1..12) at which each hit condition stops.
std::vector<int> StopsAt(const HitCondition& hit) {
  // Tries hits 1 through 12, which is enough to show each condition's pattern, such as every third
  // hit or everything above 10.
  std::vector<int> at;
  for (int n = 1; n <= 12; ++n)
    if (hit.Holds(n))
      at.push_back(n);
  return at;
}

TEST(HitConditions, TheFormsClientsWrite) {
  const struct {
    const char* text;
    std::vector<int> stops;
  } kCases[] = {
      {"5", {5}},
      {" == 5 ", {5}},
      {">= 10", {10, 11, 12}},
      {"> 10", {11, 12}},
      {"<=2", {1, 2}},
      {"< 2", {1}},
      {"!= 1", {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
      {"% 3", {3, 6, 9, 12}},
      {"%5 == 0", {5, 10}},
  };
  for (const auto& c : kCases) {
    std::string error;
    auto hit = ParseHitCondition(c.text, &error);
    ASSERT_TRUE(hit) << c.text << ": " << error;
    EXPECT_EQ(StopsAt(*hit), c.stops) << c.text;
  }
}

TEST(HitConditions, WhatIsNotUnderstoodSaysSo) {
  // These show that a modulus of 0, a modulus compared with anything but 0, a negative count, a
  // missing operand and a number too large for the parser are all refused.
  for (const char* text :
       {"", "often", ">= ", "% 0", "% 3 == 1", "5 5", "-2", "== x", ">= 99999999999999999999"}) {
    std::string error;
    EXPECT_FALSE(ParseHitCondition(text, &error)) << text;
    EXPECT_NE(error.find("not understood"), std::string::npos) << text << ": " << error;
  }
}

TEST(LogMessages, ExpressionsBetweenBracesAndDoubledBracesAsText) {
  const struct {
    const char* text;
    // The formatter wraps each expression in brackets, so the expected text shows where each one
    // was found and that spaces inside the braces are trimmed ("{ b }" becomes "[b]").
    const char* formatted; // each expression shown as [expression]
  } kCases[] = {
      {"plain text", "plain text"},
      {"add({a}, { b }) = {a + b}", "add([a], [b]) = [a + b]"},
      {"{{literal}} {x}}}", "{literal} [x]}"},
      {"{p->next->value}", "[p->next->value]"},
      {"", ""},
  };
  for (const auto& c : kCases) {
    std::string error;
    auto parts = ParseLogMessage(c.text, &error);
    ASSERT_TRUE(parts) << c.text << ": " << error;
    EXPECT_EQ(FormatLogMessage(*parts, [](const std::string& e) { return "[" + e + "]"; }),
              c.formatted);
  }
}

TEST(LogMessages, UnbalancedBracesAreRefusedWithTheirPlace) {
  const struct {
    const char* text;
    const char* error;
  } kCases[] = {
      {"value {x", "the '{' at 7 is not closed"},
      {"value x}", "a '}' without its '{' at 8"},
      {"empty {} here", "an empty {} at 7"},
      {"blank {  }", "an empty {} at 7"},
  };
  for (const auto& c : kCases) {
    std::string error;
    EXPECT_FALSE(ParseLogMessage(c.text, &error)) << c.text;
    EXPECT_NE(error.find(c.error), std::string::npos) << c.text << ": " << error;
  }
}

} // namespace
} // namespace probexdap
