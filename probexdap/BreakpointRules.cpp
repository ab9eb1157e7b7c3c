/*
 * Parses the text of breakpoint hit conditions and log messages, and evaluates both when a
 * breakpoint is hit. A hit condition is a comparison or "every Nth" test against a count, checked
 * by `Holds`. A log message is split into literal and `{expression}` parts, which
 * `FormatLogMessage` joins, taking each expression's text from a caller-supplied callback. Both
 * parsers return nullopt and write a message into `*error` when the text is not understood.
 */
#include "BreakpointRules.h"

#include <cctype>
#include <charconv>

namespace probexdap {

namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
    s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
    s.remove_suffix(1);
  return s;
}

// Only the whole trimmed text is accepted as a non-negative decimal: "5x" fails the end check,
// "-1" fails the sign check, and "+5" is rejected by `from_chars`.
bool ParseCount(std::string_view s, int64_t* out) {
  s = Trim(s);
  if (s.empty())
    return false;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), *out);
  return ec == std::errc() && end == s.data() + s.size() && *out >= 0;
}

} // namespace

bool HitCondition::Holds(int64_t hits) const {
  switch (test) {
  case Test::Equal:
    return hits == count;
  case Test::NotEqual:
    return hits != count;
  case Test::Less:
    return hits < count;
  case Test::LessOrEqual:
    return hits <= count;
  case Test::Greater:
    return hits > count;
  case Test::GreaterOrEqual:
    return hits >= count;
  case Test::EveryNth:
    // The `count > 0` guard keeps the modulo away from zero.
    return count > 0 && hits % count == 0;
  }
  return false;
}

std::optional<HitCondition> ParseHitCondition(std::string_view text, std::string* error) {
  using Test = HitCondition::Test;
  // Two-character prefixes come before one-character ones, so "<= 5" is not read as "<" followed
  // by "= 5".
  static const struct {
    const char* prefix;
    Test test;
  } kTests[] = {{"==", Test::Equal},          {"!=", Test::NotEqual}, {"<=", Test::LessOrEqual},
                {">=", Test::GreaterOrEqual}, {"<", Test::Less},      {">", Test::Greater},
                {"%", Test::EveryNth}};
  std::string_view s = Trim(text);
  HitCondition hit;
  std::string_view rest = s;
  // If no prefix matches, the test stays `Equal` and the whole text is the count, so "5" means "==
  // 5".
  for (const auto& t : kTests) {
    std::string_view prefix(t.prefix);
    if (s.substr(0, prefix.size()) == prefix) {
      hit.test = t.test;
      rest = s.substr(prefix.size());
      break;
    }
  }
  if (hit.test == Test::EveryNth) {
    // "% 3 == 0" says the same as "% 3".
    if (auto eq = rest.find("=="); eq != std::string_view::npos) {
      int64_t zero = -1;
      if (!ParseCount(rest.substr(eq + 2), &zero) || zero != 0)
        rest = {};
      else
        rest = rest.substr(0, eq);
    }
  }
  // "% 0" is rejected here, so any parsed `EveryNth` count is positive.
  if (!ParseCount(rest, &hit.count) || (hit.test == Test::EveryNth && hit.count == 0)) {
    *error = "hit condition \"" + std::string(s) +
             "\" not understood: write a count (5), a comparison (>= 5) or % 3";
    return std::nullopt;
  }
  return hit;
}

std::optional<std::vector<LogPart>> ParseLogMessage(std::string_view text, std::string* error) {
  std::vector<LogPart> parts;
  std::string literal;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // A doubled brace becomes one literal brace: "a{{b" yields "a{b".
    if ((c == '{' || c == '}') && i + 1 < text.size() && text[i + 1] == c) {
      literal.push_back(c);
      ++i;
      continue;
    }
    if (c == '}') {
      *error = "log message: a '}' without its '{' at " + std::to_string(i + 1) +
               " (write }} for a brace)";
      return std::nullopt;
    }
    if (c != '{') {
      literal.push_back(c);
      continue;
    }
    // The expression runs to the first '}', so "x={v}!" gives the literal "x=", the expression "v"
    // and the literal "!". Positions in the error messages count from 1.
    size_t close = text.find('}', i + 1);
    std::string_view expression = close == std::string_view::npos
                                      ? std::string_view()
                                      : Trim(text.substr(i + 1, close - i - 1));
    if (expression.empty()) {
      *error = close == std::string_view::npos
                   ? "log message: the '{' at " + std::to_string(i + 1) + " is not closed"
                   : "log message: an empty {} at " + std::to_string(i + 1);
      return std::nullopt;
    }
    if (!literal.empty())
      parts.push_back({false, std::move(literal)});
    literal.clear();
    parts.push_back({true, std::string(expression)});
    // Setting `i` to the closing brace, and the loop's `++i`, move past it.
    i = close;
  }
  if (!literal.empty())
    parts.push_back({false, std::move(literal)});
  return parts;
}

std::string FormatLogMessage(const std::vector<LogPart>& parts,
                             const std::function<std::string(const std::string&)>& value) {
  std::string out;
  // Literal parts are copied as they are, and each expression is replaced by whatever `value`
  // returns for its text.
  for (const auto& part : parts)
    out += part.isExpression ? value(part.text) : part.text;
  return out;
}

} // namespace probexdap
