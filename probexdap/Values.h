#pragma once
// Values at one stop, for the Variables view, watches, hovers and the debug
// console: C values (cvalues) read through the stop's TargetView (code from
// the image), expressions in a frame's scope, and the references the client
// expands values by, handed out per stop.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "CallStack.h"
#include "Program.h"
#include "TargetView.h"
#include "cvalues/Expression.h"
#include "cvalues/Value.h"

namespace probexdap {

// cvalues' view of the target: the stop's TargetView, code from the image.
class TargetMemory : public cvalues::Memory {
public:
  TargetMemory(const Program& program, TargetView& view) : program_(program), view_(view) {}
  bool Read(cvalues::Space space, uint32_t address, uint32_t count,
            std::vector<uint8_t>* out) override;
  bool Write(cvalues::Space space, uint32_t address, const std::vector<uint8_t>& bytes,
             std::string* error) override;
  std::optional<uint8_t> ReadRegister(cvalues::Reg reg) override;
  bool WriteRegister(cvalues::Reg reg, uint8_t value, std::string* error) override;
  std::optional<uint16_t> ReadPc() override;
  bool WritePc(uint16_t pc, std::string* error) override;

private:
  const Program& program_;
  TargetView& view_;
};

// Something the client can expand, by its variablesReference.
struct Expandable {
  enum class Kind { Value, FileStatics };
  Kind kind = Kind::Value;
  cvalues::Value value;   // Value
  std::string expression; // Value: how C names it
  std::string module;     // FileStatics
  size_t frame = 0;       // whose scope names it
};

// One entry of a variables list: a value, or why there is none; a file's
// statics as a group (`module` set).
struct NamedValue {
  std::string name;
  std::optional<cvalues::Value> value;
  std::string error;
  std::string evaluateName;
  std::string module;
  // How the value's children are named when it has no evaluateName of its
  // own (a group of an array's elements: the array's).
  std::string childrenOf;
};

class ValueReader {
public:
  ValueReader(const Program& program, TargetView& view)
      : view_(view), memory_(program, view), values_(program.Info(), memory_), evaluator_(values_) {
  }

  cvalues::Values& Values() { return values_; }
  cvalues::Evaluator& Evaluator() { return evaluator_; }
  // Names as frame `index` sees them: the innermost at its PC, a caller at
  // its call (just before the return address).
  static cvalues::Scope ScopeOf(const std::vector<StackFrame>& frames, size_t index);

  // A reference for `item`, the same one for the same key during a stop;
  // none are valid after the target has run.
  int Remember(const std::string& key, Expandable item);
  const Expandable* Recall(int reference);

  static constexpr int kFirstReference = 1000;

private:
  void DropOldReferences();

  TargetView& view_;
  TargetMemory memory_;
  cvalues::Values values_;
  cvalues::Evaluator evaluator_;
  int generation_ = -1;
  std::vector<Expandable> expandables_;
  std::map<std::string, int> byKey_;
};

// "0x0A", "0x0100": upper-case digits, `digits` wide.
std::string Hex(uint32_t value, int digits);

} // namespace probexdap
