#pragma once
// C expressions as a debugger's watch, hover and console take them, and
// the values written by setVariable: names as C sees them at a frame, `.`,
// `->`, `[]`, unary `*` `&` `-` `~` `!`, casts to the base and pointer types,
// integer arithmetic with C's promotions for a 16-bit int, comparisons,
// logical operators, register names (a C variable of the same name wins)
// and uvhost's memory forms ("x:0x100", an unsigned char in that space).
// Nothing is assigned inside an expression.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cvalues/Value.h"

namespace cvalues {

// Where names are looked up.
struct Scope {
  debuginfo::FrameContext frame;       // the frame's PC and whether it is innermost
  uint32_t lookupPc = 0;               // where its names are seen (a caller: its call)
  std::optional<uint8_t> framePointer; // its _bp
};

class Evaluator {
public:
  explicit Evaluator(Values& values) : values_(values) {}

  static constexpr size_t kMaxLength = 1000;

  // The expression's value: a place (something that can be assigned) or
  // computed. None with `error` saying what is wrong, parse errors with
  // their column ("syntax error at column 4: ...").
  std::optional<Value> Evaluate(std::string_view text, const Scope& scope, std::string* error);

  // `text` evaluated and converted to the target's type, then written.
  // A pointer also takes uvhost's address form ("x:0x0102").
  bool Assign(const Value& target, std::string_view text, const Scope& scope, std::string* error);

  // C's truth of a scalar; none (with `error`) for structures.
  std::optional<bool> Truth(const Value& value, std::string* error);

  // The value converted to `type`, as C converts on a cast or assignment.
  std::optional<Value> Convert(const Value& value, const debuginfo::TypeChain& type,
                               std::string* error);

private:
  Values& values_;
};

} // namespace cvalues
