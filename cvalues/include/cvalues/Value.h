#pragma once
// A C value at one stop: its type and where it lives (a memory space,
// registers, a bit, the PC, or computed by an expression), read, expanded
// and written through a small interface to the target's memory that the
// debugger implements. No probe or driver code here.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "debuginfo/DebugInfo.h"
#include "debuginfo/TypeChain.h"
#include "debuginfo/ValueFormat.h"

namespace cvalues {

// The spaces as uvhost writes them: c:, x:, p:, d: (SFRs from 0x80), i:.
enum class Space : char { Code = 'c', Xdata = 'x', Pdata = 'p', Data = 'd', Idata = 'i' };
// One past the highest address of a space.
uint32_t SpaceSize(Space space);

// Byte registers: R0-R7 of the bank PSW selects, and the SFRs that register
// variables and register names use.
enum class Reg : uint8_t { R0, R1, R2, R3, R4, R5, R6, R7, A, B, Dpl, Dph, Sp, Psw };
// "r2", "a" or "acc", "b", "dpl", "dph", "sp", "psw", in any case.
std::optional<Reg> RegisterNamed(std::string_view name);
const char* RegisterName(Reg reg);
// "0x81 (CY, P)": the value and its set flags.
std::string PswText(uint8_t psw);

// The target at one stop. Writes go through to the target; a failed one
// says why in `error`.
class Memory {
public:
  virtual ~Memory() = default;
  virtual bool Read(Space space, uint32_t address, uint32_t count, std::vector<uint8_t>* out) = 0;
  virtual bool Write(Space space, uint32_t address, const std::vector<uint8_t>& bytes,
                     std::string* error) = 0;
  virtual std::optional<uint8_t> ReadRegister(Reg reg) = 0;
  virtual bool WriteRegister(Reg reg, uint8_t value, std::string* error) = 0;
  virtual std::optional<uint16_t> ReadPc() = 0;
  virtual bool WritePc(uint16_t pc, std::string* error) = 0;
};

struct Place {
  enum class Kind {
    Computed,  // Value::bytes holds it; nothing to write to
    Memory,    // `space` from `address`
    Registers, // `registers`, lowest byte first
    Bit,       // the bit at `address` (0x00-0x7F in 0x20-0x2F, from 0x80 SFR bits)
    Pc,
  };
  Kind kind = Kind::Computed;
  Space space = Space::Data;
  uint32_t address = 0;
  std::vector<Reg> registers;
};

struct Value {
  debuginfo::TypeChain type;
  std::string module; // whose structure tags come first
  Place place;
  std::vector<uint8_t> bytes; // Computed: the value, little-endian
  bool hex = false;           // registers and SFRs are shown in hexadecimal
  bool raw = false;           // no type recorded: `bytes` or `rawSize` bytes as they are
  uint32_t rawSize = 0;
  uint32_t firstIndex = 0; // a slice of an array: the index of its first element
};

// A register by name as a value: r0-r7, a (acc), b, sp, psw, dpl, dph
// (unsigned char), dptr and pc (unsigned int), shown in hexadecimal; any case.
std::optional<Value> RegisterValue(std::string_view name);

// Pointers, spaces and the spaces' pointer kinds.
debuginfo::DeclaratorKind PointerKindFor(Space space);
uint8_t GenericTag(Space space);
std::optional<Space> SpaceOfTarget(debuginfo::AddressSpace space);

// Integer, float and pointer types as SDCC records them.
debuginfo::TypeChain IntegerType(uint32_t size, bool isSigned);
debuginfo::TypeChain FloatType();
debuginfo::TypeChain PointerTo(const debuginfo::TypeChain& target, debuginfo::DeclaratorKind kind);

// Arrays longer than this are expanded in groups of this many elements.
constexpr uint32_t kGroupSize = 100;

class Values {
public:
  Values(const debuginfo::DebugInfo& info, Memory& memory) : info_(info), memory_(memory) {}
  const debuginfo::DebugInfo& Info() const { return info_; }

  // Where `symbol` is at `frame`, or none with `error` saying why.
  // `framePointer`: the frame's _bp, for variables on the stack.
  std::optional<Value> FromSymbol(const debuginfo::Symbol& symbol,
                                  const debuginfo::FrameContext& frame,
                                  std::optional<uint8_t> framePointer, std::string* error);

  uint32_t SizeOf(const Value& value) const;
  // The value's bytes (at most `limit`), little-endian; a bit or bit-field
  // as the bytes it spans, a __bit as 0 or 1.
  bool Read(const Value& value, std::vector<uint8_t>* out, std::string* error,
            uint32_t limit = 0xFFFFFFFF);
  // As C shows it; "<why>" when it cannot be read.
  std::string Format(const Value& value);
  std::string TypeName(const Value& value) const;

  // Structures, unions, arrays and pointers to something that is not void
  // or a function.
  bool Expandable(const Value& value) const;
  struct Child {
    std::string name;
    std::string expression; // empty for a group of elements
    std::optional<Value> value;
    std::string error; // when !value
  };
  // Members at their offsets; elements (in groups of kGroupSize when there
  // are more); what a pointer points at (a structure's members directly).
  // `expression` names the value, for the children's own.
  std::vector<Child> Children(const Value& value, const std::string& expression);

  // Parts of a value, none with `error` saying why.
  std::optional<Value> Member(const Value& value, std::string_view name, std::string* error);
  std::optional<Value> Element(const Value& value, int64_t index, std::string* error);
  std::optional<Value> Deref(const Value& pointer, std::string* error);
  // Where a pointer value points.
  std::optional<debuginfo::PointerTarget> PointsAt(const Value& pointer, std::string* error);

  // Writes `bytes` (the value's own encoding) to where the value lives.
  bool Write(const Value& target, std::vector<uint8_t> bytes, std::string* error);

private:
  std::optional<Value> SavedRegisters(Value value, const std::vector<uint32_t>& addresses,
                                      std::string* error);
  debuginfo::FormatContext Context(const Value& value, size_t maxElements = 64) const;
  std::optional<Value> StructOf(const Value& value, const debuginfo::StructType** type,
                                std::string* error);
  Value At(const Value& base, uint32_t offset, debuginfo::TypeChain type) const;

  const debuginfo::DebugInfo& info_;
  Memory& memory_;
};

} // namespace cvalues
