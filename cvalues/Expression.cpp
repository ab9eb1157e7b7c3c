/*
 * Evaluates C expression text for a debugger over SDCC targets. Evaluator::Evaluate parses the
 * text into a tree, and a Run walks that tree recursively, turning each node into a Value: a type
 * chain with either computed bytes or a place in memory, registers or bits. Scalars are read
 * through Values into a Number, go through C's promotions and usual conversions for a 16-bit int
 * and a 32-bit long, and are encoded back into little-endian bytes. Truth, Convert and Assign
 * build their own short-lived Run, so they share the same number handling.
 */
#include "cvalues/Expression.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "ExpressionTree.h"
#include "debuginfo/ValueFormat.h"

namespace cvalues {

using debuginfo::BaseKind;
using debuginfo::DeclaratorKind;
using debuginfo::TypeChain;
using expression::Node;
using expression::NodePtr;
using expression::Tok;

namespace {

// --- Numbers -----------------------------------------------------------------------------------

struct Number {
  // When real is set only `value` counts; otherwise `bits`, `size` and `isSigned` describe the
  // integer.
  bool real = false;
  // The defaults make a fresh Number a signed 2-byte int, which is what Integer returns.
  uint32_t size = 2; // bytes of an integer
  bool isSigned = true;
  uint64_t bits = 0; // an integer, wrapped to `size`
  double value = 0;  // a real

  // This sign-extends the low size*8 bits by XOR and subtraction: size 2 with bits 0xFFFE gives
  // sign 0x8000, masked 0xFFFE, XOR 0x7FFE, minus 0x8000 = -2.
  int64_t Signed() const {
    if (size >= 8)
      return static_cast<int64_t>(bits);
    const uint64_t sign = uint64_t{1} << (size * 8 - 1);
    const uint64_t masked = bits & ((sign << 1) - 1);
    return static_cast<int64_t>((masked ^ sign) - sign);
  }
  // The size >= 8 branch avoids a shift by 64 bits, which C++ leaves undefined.
  uint64_t Unsigned() const { return size >= 8 ? bits : bits & ((uint64_t{1} << (size * 8)) - 1); }
  double AsReal() const {
    return real       ? value
           : isSigned ? static_cast<double>(Signed())
                      : static_cast<double>(Unsigned());
  }
  bool Zero() const { return real ? value == 0 : Unsigned() == 0; }
};

// At most count bytes are read, and fewer if the vector is shorter. Walking down from the highest
// index leaves byte 0 lowest, so {0x1C, 0x5A} gives 0x5A1C.
uint64_t LittleEndian(const std::vector<uint8_t>& bytes, size_t count) {
  uint64_t v = 0;
  for (size_t i = std::min(count, bytes.size()); i-- > 0;)
    v = v << 8 | bytes[i];
  return v;
}

// Only the low size bytes of v are kept, lowest first, so Encode(0x12345, 2) gives {0x45, 0x23}.
std::vector<uint8_t> Encode(uint64_t v, size_t size) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<uint8_t>(v >> (8 * i));
  return bytes;
}

Value Computed(TypeChain type, std::vector<uint8_t> bytes) {
  Value v;
  v.type = std::move(type);
  v.bytes = std::move(bytes);
  return v;
}

// Every real result is stored as a 4-byte float, so double precision is lost here. Integers keep
// their size and signedness.
Value FromNumber(const Number& n) {
  if (n.real) {
    float f = static_cast<float>(n.value);
    uint32_t raw;
    std::memcpy(&raw, &f, sizeof raw);
    return Computed(FloatType(), Encode(raw, 4));
  }
  return Computed(IntegerType(n.size, n.isSigned), Encode(n.bits, n.size));
}

// The result is a 16-bit signed int; bits beyond 16 are dropped only when it is read or encoded.
Number Integer(int64_t v) {
  Number n;
  n.bits = static_cast<uint64_t>(v);
  return n;
}

// A pointer to a structure has declarators and so does not count.
bool IsStructOrVoid(const TypeChain& t) {
  return t.declarators.empty() &&
         (t.base.kind == BaseKind::Struct || t.base.kind == BaseKind::Void);
}

} // namespace

// --- Evaluation --------------------------------------------------------------------------------

namespace {

// A Run holds references to the evaluator, the values, the debug information and the scope, so it
// must not outlive any of them; each evaluation makes its own.
class Run {
public:
  Run(Evaluator& evaluator, Values& values, const Scope& scope)
      : evaluator_(evaluator), values_(values), info_(values.Info()), scope_(scope) {}

  std::optional<Value> Eval(const Node& node, std::string* error);

  // A scalar as a number; pointers as their raw bits.
  std::optional<Number> ToNumber(const Value& value, std::string* error) {
    // These types are rejected before any memory is read.
    if (value.type.IsArray() || value.type.IsFunction() || IsStructOrVoid(value.type)) {
      *error = "'" + values_.TypeName(value) + "' is not a number";
      return std::nullopt;
    }
    std::vector<uint8_t> bytes;
    if (!values_.Read(value, &bytes, error))
      return std::nullopt;
    Number n;
    const uint32_t size = static_cast<uint32_t>(bytes.size());
    if (value.type.IsPointer()) {
      // A pointer of at most 2 bytes becomes a 16-bit unsigned number, and a longer one becomes
      // 32-bit. The third byte of a generic pointer therefore stays in bits 16 to 23.
      n.size = size <= 2 ? 2 : 4;
      n.isSigned = false;
      n.bits = LittleEndian(bytes, size);
      return n;
    }
    const auto& base = value.type.base;
    switch (base.kind) {
    case BaseKind::Float: {
      // Four bytes are always read as an IEEE single, whatever the stored size.
      uint32_t raw = static_cast<uint32_t>(LittleEndian(bytes, 4));
      float f;
      std::memcpy(&f, &raw, sizeof f);
      n.real = true;
      n.value = f;
      return n;
    }
    case BaseKind::Bool:
    case BaseKind::Sbit:
      // An Sbit tests only bit 0 of the first byte, and a Bool tests any bit of it; both give 0 or
      // 1.
      n.bits = !bytes.empty() && (bytes[0] & (base.kind == BaseKind::Sbit ? 1 : 0xFF)) ? 1 : 0;
      return n;
    case BaseKind::Bitfield: {
      // The field is shifted down by bitOffset, masked to bitWidth bits, and sign-extended when it
      // is signed. A signed 3-bit field holding 0b101 becomes -3, while a one-bit field stays 0 or
      // 1.
      uint64_t raw = LittleEndian(bytes, bytes.size()) >> base.bitOffset;
      Number field;
      field.size = 8;
      field.bits = raw & ((uint64_t{1} << base.bitWidth) - 1);
      if (base.isSigned && base.bitWidth > 1 && (field.bits >> (base.bitWidth - 1)) & 1)
        field.bits |= ~uint64_t{0} << base.bitWidth;
      n.bits = field.bits; // promoted to int: every field of SDCC's fits
      n.isSigned = true;
      return n;
    }
    case BaseKind::Char:
    case BaseKind::Int:
    case BaseKind::Long:
      // Sizes of 0 or above 8 bytes cannot be held in the 64-bit `bits`.
      if (size == 0 || size > 8) {
        *error = "a number of " + std::to_string(size) + " bytes";
        return std::nullopt;
      }
      n.size = size;
      n.isSigned = base.isSigned;
      n.bits = LittleEndian(bytes, size);
      // A raw value is read as unsigned, whatever its base type says.
      if (value.raw)
        n.isSigned = false;
      return n;
    default:
      *error = "'" + values_.TypeName(value) + "' is not a number";
      return std::nullopt;
    }
  }

  // C's integer promotions: everything narrower than int becomes int.
  static Number Promote(Number n) {
    // Only integers narrower than 2 bytes change. Unsigned char 0xFF becomes int 255, and signed
    // char 0xFF becomes -1.
    if (!n.real && n.size < 2) {
      int64_t v = n.isSigned ? n.Signed() : static_cast<int64_t>(n.Unsigned());
      n = Integer(v);
    }
    return n;
  }

  // The usual arithmetic conversions for a 16-bit int, 32-bit long.
  static void Balance(Number& a, Number& b) {
    a = Promote(a);
    b = Promote(b);
    if (a.real || b.real) {
      double x = a.AsReal(), y = b.AsReal();
      a.real = b.real = true;
      a.value = x;
      b.value = y;
      return;
    }
    // Equal sizes give unsigned if either side is unsigned; otherwise the wider side's signedness
    // wins. A long against an unsigned int stays a signed long, and an int against an unsigned
    // long becomes unsigned long.
    uint32_t size = std::max(a.size, b.size);
    bool isSigned;
    if (a.size == b.size)
      isSigned = a.isSigned && b.isSigned;
    else
      isSigned = a.size > b.size ? a.isSigned : b.isSigned; // the wider holds every value
    for (Number* n : {&a, &b}) {
      // Each operand is re-read at its old width before the width changes, so int -1 turns into
      // 0xFFFFFFFF as an unsigned long.
      int64_t v = n->isSigned ? n->Signed() : static_cast<int64_t>(n->Unsigned());
      n->bits = static_cast<uint64_t>(v);
      n->size = size;
      n->isSigned = isSigned;
    }
  }

  // Arrays in expressions stand for a pointer to their first element.
  std::optional<Value> Decay(const Value& value, std::string* error) {
    if (!value.type.IsArray())
      return value;
    if (value.place.kind != Place::Kind::Memory) {
      *error = "an array that is not in memory has no address";
      return std::nullopt;
    }
    // The pointer kind follows the array's memory space, and the address is encoded at that
    // pointer kind's size.
    DeclaratorKind kind = PointerKindFor(value.place.space);
    const uint32_t address = value.place.address;
    return Computed(PointerTo(value.type.Inner(), kind),
                    Encode(address, debuginfo::PointerSize(kind)));
  }

  // A pointer value with its target moved by `delta` bytes.
  // `delta` wraps: a pointer's address has 8 or 16 bits.
  std::optional<Value> Offset(const Value& pointer, uint64_t delta, std::string* error) {
    std::vector<uint8_t> bytes;
    if (!values_.Read(pointer, &bytes, error))
      return std::nullopt;
    // Generic, code and xdata pointers hold a 16-bit address and the others an 8-bit one. An 8-bit
    // pointer at 0xFE moved by 4 wraps to 0x02.
    const auto kind = pointer.type.declarators.front().kind;
    const uint32_t width = kind == DeclaratorKind::GenericPointer ||
                                   kind == DeclaratorKind::CodePointer ||
                                   kind == DeclaratorKind::XdataPointer
                               ? 16
                               : 8;
    uint64_t address = LittleEndian(bytes, width / 8);
    address = (address + delta) & ((uint64_t{1} << width) - 1);
    auto out = Encode(address, width / 8);
    // The third byte of a generic pointer, its tag, is carried over unchanged, or 0 when the
    // pointer was shorter.
    if (kind == DeclaratorKind::GenericPointer)
      out.push_back(bytes.size() >= 3 ? bytes[2] : 0);
    return Computed(pointer.type, out);
  }

  // A void target counts as one byte. For any other target, a probe value carrying only the target
  // type and module asks Values for the size.
  uint32_t ElementSize(const Value& pointer) {
    TypeChain target = pointer.type.Inner();
    if (target.declarators.empty() && target.base.kind == BaseKind::Void)
      return 1;
    Value probe;
    probe.type = target;
    probe.module = pointer.module;
    return values_.SizeOf(probe);
  }

  std::optional<Value> Arithmetic(const std::string& op, const Value& l, const Value& r,
                                  size_t column, std::string* error);
  std::optional<Value> Name(const Node& node, std::string* error);
  std::optional<Value> AddressOf(const Value& value, std::string* error);

private:
  Evaluator& evaluator_;
  Values& values_;
  const debuginfo::DebugInfo& info_;
  const Scope& scope_;
};

// A function with a start address comes before a variable. A symbol of function type is looked up
// as a function in its own module, and a name with no symbol at all in any module. After that
// comes the variable in the current frame, then a register name, and only then an error.
std::optional<Value> Run::Name(const Node& node, std::string* error) {
  const std::string& name = node.token.text;
  const debuginfo::Symbol* symbol = info_.Lookup(name, scope_.lookupPc);
  const debuginfo::Function* function = nullptr;
  if (symbol != nullptr && symbol->hasType && symbol->type.IsFunction())
    function = info_.FunctionNamed(name, symbol->module);
  else if (symbol == nullptr)
    function = info_.FunctionNamed(name);
  if (function != nullptr && function->start) {
    // A function stands for its address.
    TypeChain type = function->type;
    // The Function declarator is added when missing, so the result is always a code pointer to a
    // function type.
    if (!type.IsFunction())
      type.declarators.insert(type.declarators.begin(),
                              debuginfo::Declarator{DeclaratorKind::Function, 0});
    return Computed(PointerTo(type, DeclaratorKind::CodePointer), Encode(*function->start, 2));
  }
  if (symbol != nullptr) {
    std::string why;
    auto value = values_.FromSymbol(*symbol, scope_.frame, scope_.framePointer, &why);
    if (!value)
      *error = name + ": " + why;
    return value;
  }
  if (auto reg = RegisterValue(name))
    return reg;
  *error = "no symbol '" + name + "' in this frame";
  return std::nullopt;
}

std::optional<Value> Run::AddressOf(const Value& value, std::string* error) {
  // A computed code pointer to a function is what Name returns for a function, so & hands it back
  // unchanged.
  if (value.type.IsPointer() && value.type.Inner().IsFunction() &&
      value.place.kind == Place::Kind::Computed)
    return value; // &function is the function's address too
  switch (value.place.kind) {
  case Place::Kind::Registers:
    *error = "cannot take the address of a register variable";
    return std::nullopt;
  case Place::Kind::Pc:
    *error = "cannot take the address of a register";
    return std::nullopt;
  case Place::Kind::Bit:
    *error = "cannot take the address of a bit";
    return std::nullopt;
  case Place::Kind::Computed:
    *error = "cannot take the address of a value that is not in memory";
    return std::nullopt;
  case Place::Kind::Memory:
    break;
  }
  if (value.type.declarators.empty() && value.type.base.kind == BaseKind::Bitfield) {
    *error = "cannot take the address of a bit-field";
    return std::nullopt;
  }
  DeclaratorKind kind = PointerKindFor(value.place.space);
  // A raw value yields a pointer to an unsigned byte rather than to its own type.
  TypeChain target = value.raw ? IntegerType(1, false) : value.type;
  return Computed(PointerTo(target, kind),
                  Encode(value.place.address, debuginfo::PointerSize(kind)));
}

std::optional<Value> Run::Arithmetic(const std::string& op, const Value& left, const Value& right,
                                     size_t column, std::string* error) {
  // Arrays decay first, so an array name takes part in pointer arithmetic as a pointer to its
  // first element.
  auto l = Decay(left, error);
  if (!l)
    return std::nullopt;
  auto r = Decay(right, error);
  if (!r)
    return std::nullopt;
  const bool lp = l->type.IsPointer(), rp = r->type.IsPointer();
  if ((op == "+" || op == "-") && (lp || rp)) {
    if (lp && rp) {
      if (op == "+") {
        *error = "cannot add two pointers (column " + std::to_string(column) + ")";
        return std::nullopt;
      }
      // Only the low 16 bits of each address are compared, and the difference is divided,
      // truncating, by the left pointer's element size. 0x1010 - 0x1008 with 2-byte elements gives
      // the int 4.
      auto a = ToNumber(*l, error), b = ToNumber(*r, error);
      if (!a || !b)
        return std::nullopt;
      // The minimum of 1 keeps a zero-sized element from dividing by zero.
      uint32_t size = std::max<uint32_t>(ElementSize(*l), 1);
      int64_t diff = static_cast<int64_t>(a->Unsigned() & 0xFFFF) -
                     static_cast<int64_t>(b->Unsigned() & 0xFFFF);
      Number n = Integer(diff / static_cast<int64_t>(size));
      return FromNumber(n);
    }
    if (rp && op == "-") {
      *error = "cannot subtract a pointer from a number";
      return std::nullopt;
    }
    const Value& pointer = lp ? *l : *r;
    auto count = ToNumber(lp ? *r : *l, error);
    if (!count)
      return std::nullopt;
    if (count->real) {
      *error = "a pointer moves by whole elements, not by " + std::to_string(count->value);
      return std::nullopt;
    }
    // The product wraps in 64 bits, and negation for '-' wraps too, so Offset's mask brings the
    // sum back to the pointer's width. p - 1 with 2-byte elements at 0x1000 gives 0x0FFE.
    int64_t n = count->isSigned ? count->Signed() : static_cast<int64_t>(count->Unsigned());
    uint64_t delta = static_cast<uint64_t>(n) * ElementSize(pointer);
    return Offset(pointer, op == "-" ? 0 - delta : delta, error);
  }
  auto a = ToNumber(*l, error);
  if (!a)
    return std::nullopt;
  auto b = ToNumber(*r, error);
  if (!b)
    return std::nullopt;
  const bool shift = op == "<<" || op == ">>";
  // Each shift operand is promoted on its own, without balancing, so the result has the left
  // side's promoted type.
  if (shift) {
    Number value = Promote(*a), count = Promote(*b);
    if (value.real || count.real) {
      *error = "'" + op + "' needs integers";
      return std::nullopt;
    }
    int64_t by = count.isSigned ? count.Signed() : static_cast<int64_t>(count.Unsigned());
    // A count that is negative or not below the width gives 0, or all ones for a negative signed
    // value shifted right; for example int 1 << 16 gives 0.
    if (by < 0 || by >= static_cast<int64_t>(value.size * 8)) {
      value.bits = 0;
      if (op == ">>" && value.isSigned && value.Signed() < 0)
        value.bits = ~uint64_t{0};
      return FromNumber(value);
    }
    if (op == "<<")
      value.bits = value.Unsigned() << by;
    else
      value.bits =
          value.isSigned ? static_cast<uint64_t>(value.Signed() >> by) : value.Unsigned() >> by;
    return FromNumber(value);
  }
  // All remaining operators first balance both operands to one type.
  Number x = *a, y = *b;
  Balance(x, y);
  auto truth = [](bool v) { return FromNumber(Integer(v ? 1 : 0)); };
  if (op == "==" || op == "!=" || op == "<" || op == ">" || op == "<=" || op == ">=") {
    int c;
    // Comparisons are made in the balanced type, so int -1 < unsigned int 0 compares 0xFFFF with 0
    // and is false.
    if (x.real)
      c = x.value < y.value ? -1 : x.value > y.value ? 1 : 0;
    else if (x.isSigned)
      c = x.Signed() < y.Signed() ? -1 : x.Signed() > y.Signed() ? 1 : 0;
    else
      c = x.Unsigned() < y.Unsigned() ? -1 : x.Unsigned() > y.Unsigned() ? 1 : 0;
    if (op == "==")
      return truth(c == 0);
    if (op == "!=")
      return truth(c != 0);
    if (op == "<")
      return truth(c < 0);
    if (op == ">")
      return truth(c > 0);
    if (op == "<=")
      return truth(c <= 0);
    return truth(c >= 0);
  }
  // Only + - * / apply to reals, and the result is stored as a float by FromNumber.
  if (x.real) {
    Number n = x;
    if (op == "+")
      n.value = x.value + y.value;
    else if (op == "-")
      n.value = x.value - y.value;
    else if (op == "*")
      n.value = x.value * y.value;
    else if (op == "/") {
      if (y.value == 0) {
        *error = "division by zero";
        return std::nullopt;
      }
      n.value = x.value / y.value;
    } else {
      *error = "'" + op + "' needs integers";
      return std::nullopt;
    }
    return FromNumber(n);
  }
  Number n = x;
  // The operators work on all 64 bits; FromNumber keeps only `size` bytes, which gives C's
  // wrap-around.
  if (op == "+")
    n.bits = x.bits + y.bits;
  else if (op == "-")
    n.bits = x.bits - y.bits;
  else if (op == "*")
    n.bits = x.bits * y.bits;
  else if (op == "&")
    n.bits = x.bits & y.bits;
  else if (op == "|")
    n.bits = x.bits | y.bits;
  else if (op == "^")
    n.bits = x.bits ^ y.bits;
  else if (op == "/" || op == "%") {
    // The divisor is tested at its balanced width, so a divisor whose low `size` bytes are zero
    // counts as zero.
    if (y.Unsigned() == 0) {
      *error = op == "/" ? "division by zero" : "remainder of a division by zero";
      return std::nullopt;
    }
    if (x.isSigned) {
      int64_t p = x.Signed(), q = y.Signed();
      // Signed -32768 / -1 gives bits 32768, which encode in 2 bytes as 0x8000, that is -32768
      // again, as the 16-bit wrap would.
      if (q == -1) // no trap on the most negative value
        n.bits = op == "/" ? static_cast<uint64_t>(0) - static_cast<uint64_t>(p) : 0;
      else
        n.bits = static_cast<uint64_t>(op == "/" ? p / q : p % q);
    } else {
      n.bits = op == "/" ? x.Unsigned() / y.Unsigned() : x.Unsigned() % y.Unsigned();
    }
  }
  return FromNumber(n);
}

std::optional<Value> Run::Eval(const Node& node, std::string* error) {
  switch (node.kind) {
  case Node::Kind::Integer:
    // The literal's bytes take the size of the type the token already carries.
    return Computed(node.token.type, Encode(node.token.integer, node.token.type.size));
  case Node::Kind::Real: {
    Number n;
    n.real = true;
    n.value = node.token.real;
    return FromNumber(n);
  }
  case Node::Kind::Name:
    return Name(node, error);
  // A memory node reads as an unsigned byte at the given address. The address must lie below the
  // size of its space.
  case Node::Kind::Memory: {
    Value v;
    v.type = IntegerType(1, false);
    v.place.kind = Place::Kind::Memory;
    v.place.space = static_cast<Space>(node.token.space);
    if (node.token.integer >= SpaceSize(v.place.space)) {
      *error = "'" + node.token.text + "' is outside the space";
      return std::nullopt;
    }
    v.place.address = static_cast<uint32_t>(node.token.integer);
    return v;
  }
  case Node::Kind::Cast: {
    auto operand = Eval(*node.left, error);
    if (!operand)
      return std::nullopt;
    // Decay runs before Convert, so an array cast to a pointer or an integer uses its address.
    auto decayed = Decay(*operand, error);
    if (!decayed)
      return std::nullopt;
    return evaluator_.Convert(*decayed, node.type, error);
  }
  case Node::Kind::Member:
  case Node::Kind::Arrow: {
    auto base = Eval(*node.left, error);
    if (!base)
      return std::nullopt;
    if (node.kind == Node::Kind::Arrow) {
      if (!base->type.IsPointer()) {
        *error = "'->' needs a pointer to a structure, not '" + values_.TypeName(*base) + "'";
        return std::nullopt;
      }
      // '->' dereferences first, so the structure check below applies to the target.
      base = values_.Deref(*base, error);
      if (!base)
        return std::nullopt;
    }
    if (!base->type.declarators.empty() || base->type.base.kind != BaseKind::Struct) {
      *error = std::string("'") + (node.kind == Node::Kind::Arrow ? "->" : ".") +
               "' needs a structure or union, not '" + values_.TypeName(*base) + "'";
      return std::nullopt;
    }
    return values_.Member(*base, node.op, error);
  }
  case Node::Kind::Index: {
    auto base = Eval(*node.left, error);
    if (!base)
      return std::nullopt;
    auto index = Eval(*node.right, error);
    if (!index)
      return std::nullopt;
    auto n = ToNumber(*index, error);
    if (!n)
      return std::nullopt;
    if (n->real || index->type.IsPointer()) {
      *error = "an index must be an integer";
      return std::nullopt;
    }
    // A signed index is passed as its sign-extended value, and an unsigned one as its masked
    // value.
    return values_.Element(*base, n->isSigned ? n->Signed() : static_cast<int64_t>(n->Unsigned()),
                           error);
  }
  case Node::Kind::Unary: {
    auto operand = Eval(*node.left, error);
    if (!operand)
      return std::nullopt;
    if (node.op == "&")
      return AddressOf(*operand, error);
    if (node.op == "*") {
      // Dereferencing an array gives its element at firstIndex, not necessarily index 0.
      if (operand->type.IsArray())
        return values_.Element(*operand, operand->firstIndex, error);
      if (!operand->type.IsPointer()) {
        *error = "cannot dereference '" + values_.TypeName(*operand) + "', which is not a pointer";
        return std::nullopt;
      }
      return values_.Deref(*operand, error);
    }
    if (node.op == "!") {
      auto truth = evaluator_.Truth(*operand, error);
      if (!truth)
        return std::nullopt;
      return FromNumber(Integer(*truth ? 0 : 1));
    }
    auto n = ToNumber(*operand, error);
    if (!n)
      return std::nullopt;
    // Pointers are refused here; an operator other than '-' and '~' returns the promoted operand
    // unchanged.
    if (operand->type.IsPointer()) {
      *error = "'" + node.op + "' needs a number, not a pointer";
      return std::nullopt;
    }
    Number v = Promote(*n);
    if (node.op == "-") {
      if (v.real)
        v.value = -v.value;
      else
        v.bits = 0 - v.bits;
    } else if (node.op == "~") {
      if (v.real) {
        *error = "'~' needs an integer";
        return std::nullopt;
      }
      v.bits = ~v.bits;
    }
    return FromNumber(v);
  }
  case Node::Kind::Binary: {
    auto left = Eval(*node.left, error);
    if (!left)
      return std::nullopt;
    if (node.op == "&&" || node.op == "||") {
      auto l = evaluator_.Truth(*left, error);
      if (!l)
        return std::nullopt;
      // The right side only when it decides, as in C.
      if ((node.op == "&&") != *l)
        return FromNumber(Integer(*l ? 1 : 0));
      auto right = Eval(*node.right, error);
      if (!right)
        return std::nullopt;
      auto r = evaluator_.Truth(*right, error);
      if (!r)
        return std::nullopt;
      return FromNumber(Integer(*r ? 1 : 0));
    }
    auto right = Eval(*node.right, error);
    if (!right)
      return std::nullopt;
    return Arithmetic(node.op, *left, *right, node.column, error);
  }
  }
  // This is reached only by a node kind that no case handles.
  return std::nullopt;
}

} // namespace

// Expressions longer than kMaxLength are refused before parsing, and parse errors return through
// `error` with no value.
std::optional<Value> Evaluator::Evaluate(std::string_view text, const Scope& scope,
                                         std::string* error) {
  // The parser and the evaluation recurse along the expression.
  if (text.size() > kMaxLength) {
    *error = "an expression of more than " + std::to_string(kMaxLength) + " characters";
    return std::nullopt;
  }
  NodePtr tree = expression::Parse(text, values_.Info(), error);
  if (!tree)
    return std::nullopt;
  Run run(*this, values_, scope);
  return run.Eval(*tree, error);
}

// An empty Scope is enough here because only an already evaluated value is read.
std::optional<bool> Evaluator::Truth(const Value& value, std::string* error) {
  if (value.type.IsArray())
    return true; // an array's address is never null
  Run run(*this, values_, Scope{});
  auto n = run.ToNumber(value, error);
  if (!n)
    return std::nullopt;
  return !n->Zero();
}

// A pointer converted to a pointer keeps its target address. A 3-byte generic pointer gets 2
// address bytes plus the tag of the target's space, with xdata when that space has none.
std::optional<Value> Evaluator::Convert(const Value& value, const TypeChain& type,
                                        std::string* error) {
  Run run(*this, values_, Scope{});
  if (type.IsArray() || IsStructOrVoid(type) || type.IsFunction()) {
    *error = "cannot convert a value to '" + debuginfo::TypeName(type) + "'";
    return std::nullopt;
  }
  if (type.IsPointer()) {
    const auto kind = type.declarators.front().kind;
    const uint32_t size = debuginfo::PointerSize(kind);
    if (value.type.IsPointer()) {
      auto target = values_.PointsAt(value, error);
      if (!target)
        return std::nullopt;
      auto space = SpaceOfTarget(target->space);
      auto bytes = Encode(target->address, size == 3 ? 2 : size);
      if (size == 3)
        bytes.push_back(GenericTag(space.value_or(Space::Xdata)));
      return Computed(type, bytes);
    }
    // An integer becomes a pointer by keeping its low `size` bytes.
    auto n = run.ToNumber(value, error);
    if (!n)
      return std::nullopt;
    if (n->real) {
      *error = "cannot convert a floating-point value to a pointer";
      return std::nullopt;
    }
    // A generic pointer's tag is an integer's third byte.
    return Computed(type, Encode(n->Unsigned(), size));
  }
  auto n = run.ToNumber(value, error);
  if (!n)
    return std::nullopt;
  const auto& base = type.base;
  Number out;
  switch (base.kind) {
  case BaseKind::Float:
    if (value.type.IsPointer()) {
      *error = "cannot convert a pointer to a floating-point value";
      return std::nullopt;
    }
    out.real = true;
    out.value = n->AsReal();
    return FromNumber(out);
  case BaseKind::Bool:
  case BaseKind::Sbit:
    // Bool and Sbit targets keep only whether the value is zero, so 0x100 becomes 1.
    return Computed(type, {static_cast<uint8_t>(n->Zero() ? 0 : 1)});
  case BaseKind::Bitfield: {
    // A real is truncated toward zero, and the result is masked to bitWidth bits.
    uint64_t bits = n->real ? static_cast<uint64_t>(static_cast<int64_t>(n->value)) : n->bits;
    const uint64_t mask = (uint64_t{1} << base.bitWidth) - 1;
    uint32_t size = std::max<uint32_t>(type.size, 1);
    return Computed(type, Encode(bits & mask, size));
  }
  case BaseKind::Char:
  case BaseKind::Int:
  case BaseKind::Long: {
    // A type without a size defaults to 4 bytes for long and 2 otherwise.
    uint32_t size = type.size != 0 ? type.size : (base.kind == BaseKind::Long ? 4 : 2);
    if (size > 8) {
      *error = "cannot convert to a number of " + std::to_string(size) + " bytes";
      return std::nullopt;
    }
    uint64_t bits;
    if (n->real) {
      // NaN and magnitudes of 2^64 or more are refused. Negative reals go through int64, so -1.5
      // stored into an unsigned char becomes 0xFF.
      if (std::isnan(n->value) || std::fabs(n->value) >= 18446744073709551616.0) {
        *error = "the value does not fit in '" + debuginfo::TypeName(type) + "'";
        return std::nullopt;
      }
      bits = n->value < 0 ? static_cast<uint64_t>(static_cast<int64_t>(n->value))
                          : static_cast<uint64_t>(n->value);
    } else {
      bits = n->isSigned ? static_cast<uint64_t>(n->Signed()) : n->Unsigned();
    }
    return Computed(type, Encode(bits, size));
  }
  default:
    *error = "cannot convert a value to '" + debuginfo::TypeName(type) + "'";
    return std::nullopt;
  }
}

// Arrays and non-raw structures are refused before the text is evaluated. A raw target takes the
// source's bits at its own size without conversion; any other target gets the decayed source
// converted to its type, and the result is written back through Values.
bool Evaluator::Assign(const Value& target, std::string_view text, const Scope& scope,
                       std::string* error) {
  if (target.type.IsArray()) {
    *error = "cannot assign a whole array: set its elements";
    return false;
  }
  if (!target.raw && IsStructOrVoid(target.type)) {
    *error = "cannot assign a whole structure: set its members";
    return false;
  }
  auto source = Evaluate(text, scope, error);
  if (!source)
    return false;
  // uvhost's address form as a pointer's new value: its address, not the byte there.
  std::string trimmed(text);
  while (!trimmed.empty() && std::isspace(static_cast<unsigned char>(trimmed.back())))
    trimmed.pop_back();
  while (!trimmed.empty() && std::isspace(static_cast<unsigned char>(trimmed.front())))
    trimmed.erase(0, 1);
  // Only text whose second character is ':' counts here. A pointer assigned any other expression
  // in memory takes the value stored there.
  if (target.type.IsPointer() && source->place.kind == Place::Kind::Memory && !source->raw &&
      trimmed.size() > 2 && trimmed[1] == ':') {
    Run run(*this, values_, scope);
    source = run.AddressOf(*source, error);
    if (!source)
      return false;
  }
  std::vector<uint8_t> bytes;
  if (target.raw) {
    Run run(*this, values_, scope);
    auto n = run.ToNumber(*source, error);
    if (!n)
      return false;
    bytes = Encode(n->bits, values_.SizeOf(target));
  } else {
    Run run(*this, values_, scope);
    auto decayed = run.Decay(*source, error);
    if (!decayed)
      return false;
    auto converted = Convert(*decayed, target.type, error);
    if (!converted)
      return false;
    bytes = converted->bytes;
  }
  return values_.Write(target, bytes, error);
}

} // namespace cvalues
