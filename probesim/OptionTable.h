#pragma once
// A command line read against a table: each row names an option, says what
// follows it and sets what it stands for.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "Numbers.h"

namespace probesim {

enum class Takes { Nothing, Text, Number };

struct OptionValue {
  const std::string& text; // what followed the option; empty for Takes::Nothing
  uint64_t number;         // Takes::Number: text read as a number, at most the row's max
};

template <class Target> struct OptionRow {
  const char* name;
  Takes takes;
  uint64_t max; // Takes::Number: the largest number accepted
  // False with *error set when the value is refused.
  bool (*set)(Target& target, const OptionValue& value, std::string* error);
};

// Reads args against table. A word that no row names goes to other, which
// takes it (a positional argument, a spelling of its own) or refuses it.
template <class Target>
bool ReadOptions(const std::vector<std::string>& args, std::span<const OptionRow<Target>> table,
                 Target& target, std::string* error,
                 bool (*other)(Target& target, const std::string& arg, std::string* error)) {
  static const std::string kNone;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const OptionRow<Target>* row = nullptr;
    for (const auto& r : table)
      if (a == r.name)
        row = &r;
    if (!row) {
      if (!other(target, a, error))
        return false;
      continue;
    }
    if (row->takes != Takes::Nothing && i + 1 >= args.size()) {
      *error = a + " needs a value";
      return false;
    }
    const std::string& text = row->takes == Takes::Nothing ? kNone : args[++i];
    uint64_t number = 0;
    if (row->takes == Takes::Number && !ParseNumber(text, row->max, number)) {
      *error = a + ": bad number '" + text + "'";
      return false;
    }
    if (!row->set(target, OptionValue{text, number}, error))
      return false;
  }
  return true;
}

} // namespace probesim
