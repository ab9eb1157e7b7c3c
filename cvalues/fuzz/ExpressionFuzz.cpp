// Any text as an expression, and as a value assigned to what it names,
// over a small program's debug information and a memory whose bytes follow
// from their address: nothing may crash, and what evaluates must format and
// expand.
#include <cstdint>
#include <string>
#include <string_view>

#include "cvalues/Expression.h"
#include "cvalues/Value.h"

namespace {

// The debug information that every run evaluates against. It is parsed once, and a parse failure
// traps, so a broken fixture stops the fuzzer at once.
constexpr std::string_view kCdb =
    "M:app\n"
    "T:Fapp$node[({0}S:S$value$0_0$0({2}SI:S),Z,0,0)({2}S:S$next$0_0$0({3}DG,STnode:S),Z,0,0)"
    "({5}S:S$bits$0_0$0({1}SB2$3:S),Z,0,0)]\n"
    "T:Fapp$both[({0}S:S$whole$0_0$0({4}SL:S),Z,0,0)({0}S:S$real$0_0$0({4}SF:S),Z,0,0)]\n"
    "S:G$list$0_0$0({42}DA6d,STnode:S),F,0,0\n"
    "S:G$u$0_0$0({4}STboth:S),E,0,0\n"
    "S:G$big$0_0$0({8}SI:S),E,0,0\n"
    "S:G$p$0_0$0({2}DX,STnode:S),E,0,0\n"
    "S:G$f$0_0$0({2}DC,DF,SI:S),E,0,0\n"
    "S:G$flag$0_0$0({1}SB0$1:U),H,0,0\n"
    "S:G$text$0_0$0({4}DA4d,SC:U),C,0,0\n"
    "S:G$main$0_0$0({2}DF,SV:S),C,0,0\n"
    "S:Lapp.main$r$1_0$1({2}SI:U),R,0,0,[r6,r7]\n"
    "L:G$list$0_0$0:10\n"
    "L:G$u$0_0$0:30\n"
    "L:G$big$0_0$0:34\n"
    "L:G$p$0_0$0:3C\n"
    "L:G$f$0_0$0:3E\n"
    "L:G$flag$0_0$0:5\n"
    "L:G$text$0_0$0:200\n"
    "F:G$main$0_0$0({2}DF,SV:S),C,0,0,0,0,0\n"
    "L:G$main$0_0$0:100\n"
    "L:C$app.c$3$1_0$1:104\n"
    "L:XG$main$0_0$0:120\n";

// Every read succeeds, and byte i is (address + i) * 37 plus the space's value, kept to 8 bits:
// reading 2 bytes at 1 in space s gives 37 + s and 74 + s. Writes succeed and change nothing, so
// an assignment never changes what later reads return.
class PatternMemory : public cvalues::Memory {
public:
  bool Read(cvalues::Space space, uint32_t address, uint32_t count,
            std::vector<uint8_t>* out) override {
    out->clear();
    for (uint32_t i = 0; i < count; ++i)
      out->push_back(static_cast<uint8_t>((address + i) * 37 + static_cast<uint8_t>(space)));
    return true;
  }
  bool Write(cvalues::Space, uint32_t, const std::vector<uint8_t>&, std::string*) override {
    return true;
  }
  // A register reads as its enumerator's value times 29, and the PC matches the scope's frame.
  std::optional<uint8_t> ReadRegister(cvalues::Reg reg) override {
    return static_cast<uint8_t>(static_cast<int>(reg) * 29);
  }
  bool WriteRegister(cvalues::Reg, uint8_t, std::string*) override { return true; }
  std::optional<uint16_t> ReadPc() override { return 0x110; }
  bool WritePc(uint16_t, std::string*) override { return true; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const debuginfo::LoadResult loaded = debuginfo::ParseCdb(kCdb, "app.cdb");
  if (!loaded.ok)
    __builtin_trap();
  PatternMemory memory;
  cvalues::Values values(loaded.info, memory);
  cvalues::Evaluator evaluator(values);
  cvalues::Scope scope;
  // An innermost frame at PC 0x110 with a known _bp, so both register and frame-relative lookups
  // can resolve.
  scope.frame = {0x110, true};
  scope.lookupPc = 0x110;
  scope.framePointer = 0x60;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // Text up to the first newline is the expression, and the text after that newline is assigned to
  // the expression's value.
  const auto newline = input.find('\n');
  const std::string_view expression = input.substr(0, newline);
  std::string error;
  auto value = evaluator.Evaluate(expression, scope, &error);
  if (!value) {
    if (error.empty())
      __builtin_trap(); // a refusal always says why
    return 0;
  }
  (void)values.Format(*value);
  if (values.Expandable(*value)) {
    // Children are checked one level deeper too, each from its own expression text.
    for (const auto& child : values.Children(*value, std::string(expression))) {
      if (child.value) {
        (void)values.Format(*child.value);
        (void)values.Children(*child.value, child.expression);
      }
    }
  }
  // The result of the assignment is ignored; only a crash or a trap counts as a failure.
  if (newline != std::string_view::npos)
    (void)evaluator.Assign(*value, input.substr(newline + 1), scope, &error);
  return 0;
}
