#pragma once
// SDCC's type chains as the .cdb writes them: "({4}DA2d,SI:U)" is the size of
// the whole object in braces, then the declarators from the outside in (array
// of 2, ...) and last the base type with its signedness.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace debuginfo {

enum class DeclaratorKind {
  Array,          // DA<n>d
  Function,       // DF
  GenericPointer, // DG: 3 bytes, low, high, space tag
  CodePointer,    // DC: 2 bytes
  XdataPointer,   // DX: 2 bytes
  DataPointer,    // DD: 1 byte
  IdataPointer,   // DI: 1 byte
  PdataPointer,   // DP: 1 byte
};

struct Declarator {
  DeclaratorKind kind = DeclaratorKind::Array;
  uint32_t length = 0; // arrays only
  // Pointers a debugger makes (&x, casts): the bytes of what it points at,
  // which the .cdb does not record (long long and int are both SI); 0 when
  // not known.
  uint32_t targetSize = 0;
};

enum class BaseKind {
  Char,     // SC (enums too)
  Int,      // SI (short and long long as well: the size tells them apart)
  Long,     // SL
  Float,    // SF: IEEE single, little-endian
  Void,     // SV
  Struct,   // ST<tag>: structures and unions
  Sbit,     // SX: a special function register bit
  Bitfield, // SB<offset>$<width>: __bit variables and bit-field members
  Bool,     // an empty letter pair: C99 bool
  Fixed,    // SQ: __fixed16x16
  Unknown,  // any other letters, kept as written
};

struct BaseType {
  BaseKind kind = BaseKind::Unknown;
  bool isSigned = false;
  std::string structTag;  // Struct
  unsigned bitOffset = 0; // Bitfield
  unsigned bitWidth = 0;  // Bitfield
  std::string letters;    // as written, for Unknown
};

struct TypeChain {
  uint32_t size = 0;                   // bytes of the whole object, as recorded
  std::vector<Declarator> declarators; // outermost first
  BaseType base;

  bool IsPointer() const;
  bool IsArray() const;
  bool IsFunction() const;
  // The type after dropping the first `count` declarators (an array's element
  // type, a pointer's target), with its size worked out where it can be:
  // from the recorded size through arrays, else nominal sizes; a structure's
  // size stays 0 here (ValueFormat knows the structures).
  TypeChain Inner(size_t count = 1) const;
};

// Parses a chain with or without its parentheses. On failure returns false
// and says what is wrong in `error`.
bool ParseTypeChain(std::string_view text, TypeChain& out, std::string& error);

// Bytes of a pointer declarator, 0 for arrays and functions.
uint32_t PointerSize(DeclaratorKind kind);

// A readable C-like name: "unsigned char [4]", "struct point", "char __xdata *".
std::string TypeName(const TypeChain& type);

} // namespace debuginfo
