#pragma once
// C expressions at one stop, in the scope of one frame: what `evaluate`
// (watch, hover, console), conditions and logpoints ask. Names are looked up
// as C sees them at the frame's PC (locals, the module's statics, globals),
// then the registers by name (r0-r7, a, b, sp, psw, dptr, pc).
#include <optional>
#include <string>

namespace probexdap {

struct EvaluatedValue {
  std::string text; // as the Variables view shows it
  std::string type; // the C type's name
  // C's truth of a scalar (a number, a pointer, a bit); none for structures
  // and arrays, which a condition cannot test.
  std::optional<bool> truth;
};

} // namespace probexdap
