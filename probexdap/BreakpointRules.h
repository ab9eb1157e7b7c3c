#pragma once
// What a user breakpoint does when the target reaches it, as the client set
// it: a condition (a C expression, evaluated by the adapter at the stop, so
// the driver's own conditional breakpoints, which single-step the whole run,
// are never used), a hit condition over the hits where the condition held,
// and a log message that makes it a logpoint, which prints and goes on.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace probexdap {

// "5" and "== 5": the fifth hit only; ">= 5", "> 5", "<= 5", "< 5", "!= 5";
// "% 3" and "% 3 == 0": every third hit.
struct HitCondition {
  enum class Test { Equal, NotEqual, Less, LessOrEqual, Greater, GreaterOrEqual, EveryNth };
  Test test = Test::Equal;
  int64_t count = 0;

  bool Holds(int64_t hits) const;
};
// None with `error` saying what a hit condition looks like.
std::optional<HitCondition> ParseHitCondition(std::string_view text, std::string* error);

// A log message: text with {expression} parts; "{{" and "}}" are braces.
struct LogPart {
  bool isExpression = false;
  std::string text;
};
std::optional<std::vector<LogPart>> ParseLogMessage(std::string_view text, std::string* error);
// The message with each expression's value (or its error, in angle brackets).
std::string FormatLogMessage(const std::vector<LogPart>& parts,
                             const std::function<std::string(const std::string&)>& value);

struct BreakpointRule {
  std::string condition; // empty: always
  std::optional<HitCondition> hitCondition;
  std::optional<std::vector<LogPart>> logMessage; // set: a logpoint
  int64_t hits = 0;                               // hits where the condition held

  bool Plain() const { return condition.empty() && !hitCondition && !logMessage; }
};

} // namespace probexdap
