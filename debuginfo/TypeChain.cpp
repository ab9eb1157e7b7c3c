/*
 * Parses .cdb type chains such as "{2}DA2d,SC:S" into a size, a list of declarators read outermost
 * first, and a base type. It also turns a chain back into a C-like name and works out sizes for
 * what a chain contains. ParseTypeChain calls ParseDeclarator for each comma-separated item and
 * ParseBase for the last one. Inner strips outer declarators and derives the size that remains.
 * TypeName prints the base and then the declarators from innermost out. PointerSize gives three
 * bytes for generic pointers, two for code and xdata, and one for data, idata and pdata.
 */
#include "debuginfo/TypeChain.h"

#include <charconv>

namespace debuginfo {

namespace {

bool ParseUnsigned(std::string_view text, uint32_t& value) {
  if (text.empty())
    return false;
  const auto* end = text.data() + text.size();
  const auto result = std::from_chars(text.data(), end, value);
  // The whole text must be digits: "12x" fails because ptr stops short of the end, and neither a
  // sign nor a base prefix is accepted.
  return result.ec == std::errc() && result.ptr == end;
}

struct PointerLetter {
  char letter;
  DeclaratorKind kind;
};
constexpr PointerLetter kPointerLetters[] = {
    {'F', DeclaratorKind::Function},     {'G', DeclaratorKind::GenericPointer},
    {'C', DeclaratorKind::CodePointer},  {'X', DeclaratorKind::XdataPointer},
    {'D', DeclaratorKind::DataPointer},  {'I', DeclaratorKind::IdataPointer},
    {'P', DeclaratorKind::PdataPointer},
};

bool ParseDeclarator(std::string_view item, Declarator& out) {
  // item starts with 'D'
  if (item.size() >= 3 && item[1] == 'A' && item.back() == 'd') {
    out.kind = DeclaratorKind::Array;
    return ParseUnsigned(item.substr(2, item.size() - 3), out.length);
  }
  // Other declarators are exactly two letters, and the second picks the kind from kPointerLetters.
  // For example, "DG" is a generic pointer and "DF" is a function.
  if (item.size() != 2)
    return false;
  for (const auto& entry : kPointerLetters) {
    if (entry.letter == item[1]) {
      out.kind = entry.kind;
      return true;
    }
  }
  return false;
}

struct BaseLetter {
  std::string_view letters;
  BaseKind kind;
};
constexpr BaseLetter kBaseLetters[] = {
    {"SC", BaseKind::Char},  {"SI", BaseKind::Int},  {"SL", BaseKind::Long},
    {"SF", BaseKind::Float}, {"SV", BaseKind::Void}, {"SX", BaseKind::Sbit},
    {"SQ", BaseKind::Fixed}, {"", BaseKind::Bool},
};

bool ParseBase(std::string_view item, BaseType& out, std::string& error) {
  // The suffix is read from the last colon and must be exactly :S or :U. So "SL:U" is an unsigned
  // long and "SL:X" is rejected.
  const auto colon = item.rfind(':');
  if (colon == std::string_view::npos || colon + 2 != item.size() ||
      (item[colon + 1] != 'S' && item[colon + 1] != 'U')) {
    error = "base type without :S or :U";
    return false;
  }
  out.isSigned = item[colon + 1] == 'S';
  const auto letters = item.substr(0, colon);
  // Exact table matches come first. The empty entry makes a base with no letters before the colon,
  // such as ":S", a Bool.
  for (const auto& entry : kBaseLetters) {
    if (letters == entry.letters) {
      out.kind = entry.kind;
      return true;
    }
  }
  // ST followed by a tag names a struct, so "STpoint:S" gives the tag "point". A bare "ST" falls
  // through to Unknown.
  if (letters.starts_with("ST") && letters.size() > 2) {
    out.kind = BaseKind::Struct;
    out.structTag = std::string(letters.substr(2));
    return true;
  }
  // Bit-fields have the form SB<offset>$<width>, so "SB3$5:U" gives offset 3 and width 5. Widths
  // must be 1 to 32 and offsets 0 to 31.
  if (letters.starts_with("SB")) {
    const auto dollar = letters.find('$');
    uint32_t offset = 0, width = 0;
    if (dollar == std::string_view::npos || !ParseUnsigned(letters.substr(2, dollar - 2), offset) ||
        !ParseUnsigned(letters.substr(dollar + 1), width) || width == 0 || width > 32 ||
        offset > 31) {
      error = "bad bit-field " + std::string(letters);
      return false;
    }
    out.kind = BaseKind::Bitfield;
    out.bitOffset = offset;
    out.bitWidth = width;
    return true;
  }
  // Any other letters are kept verbatim so TypeName can show them in angle brackets, and the parse
  // still succeeds.
  out.kind = BaseKind::Unknown;
  out.letters = std::string(letters);
  return true;
}

uint32_t NominalBaseSize(const BaseType& base) {
  switch (base.kind) {
  case BaseKind::Char:
  case BaseKind::Sbit:
  case BaseKind::Bool:
    return 1;
  case BaseKind::Int:
    return 2;
  case BaseKind::Long:
  case BaseKind::Float:
  case BaseKind::Fixed:
    return 4;
  case BaseKind::Bitfield:
    // This counts the bytes spanned from bit 0 through the field's last bit. Offset 3 with width 5
    // gives (3+5+7)/8 = 1, and offset 6 with width 5 gives 2.
    return (base.bitOffset + base.bitWidth + 7) / 8;
  default:
    // Void, Struct and Unknown have no nominal size and give 0.
    return 0;
  }
}

} // namespace

// Array and Function give 0, which is how IsPointer tells pointers from the other declarators.
uint32_t PointerSize(DeclaratorKind kind) {
  switch (kind) {
  case DeclaratorKind::GenericPointer:
    return 3;
  case DeclaratorKind::CodePointer:
  case DeclaratorKind::XdataPointer:
    return 2;
  case DeclaratorKind::DataPointer:
  case DeclaratorKind::IdataPointer:
  case DeclaratorKind::PdataPointer:
    return 1;
  default:
    return 0;
  }
}

bool TypeChain::IsPointer() const {
  return !declarators.empty() && PointerSize(declarators.front().kind) != 0;
}
bool TypeChain::IsArray() const {
  return !declarators.empty() && declarators.front().kind == DeclaratorKind::Array;
}
bool TypeChain::IsFunction() const {
  return !declarators.empty() && declarators.front().kind == DeclaratorKind::Function;
}

// Drops the first count declarators. A count beyond the chain's length is clamped, so dropping 99
// from a two-level chain leaves only the base.
TypeChain TypeChain::Inner(size_t count) const {
  TypeChain inner;
  inner.base = base;
  if (count > declarators.size())
    count = declarators.size();
  inner.declarators.assign(declarators.begin() + static_cast<std::ptrdiff_t>(count),
                           declarators.end());
  // Through arrays only, the recorded size divides down exactly.
  uint64_t elements = 1;
  bool arraysOnly = true;
  for (size_t i = 0; i < count; ++i) {
    if (declarators[i].kind != DeclaratorKind::Array)
      arraysOnly = false;
    else
      elements *= declarators[i].length;
  }
  // When every dropped level is an array, the recorded size is divided down. For example,
  // {20}DA5d,SI:S stripped by one gives 20 / 5 = 4. A zero length or an uneven division falls
  // through to the next rule.
  if (arraysOnly && elements != 0 && size % elements == 0) {
    inner.size = static_cast<uint32_t>(size / elements);
    return inner;
  }
  // Next, the last dropped declarator's targetSize is used when it is nonzero.
  if (count > 0 && declarators[count - 1].targetSize != 0) {
    inner.size = declarators[count - 1].targetSize;
    return inner;
  }
  // Otherwise nominal sizes, from the inside out.
  uint64_t nominal = NominalBaseSize(base);
  // The remaining declarators are walked innermost first: a pointer replaces the running size with
  // its own width, and an array multiplies it. For example, DA3d,DX over char gives 2 and then 6.
  // Results above 32 bits become 0.
  for (size_t i = inner.declarators.size(); i-- > 0;) {
    const auto& d = inner.declarators[i];
    if (d.kind == DeclaratorKind::Array)
      nominal *= d.length;
    else
      nominal = PointerSize(d.kind);
    if (nominal > 0xFFFFFFFFu)
      nominal = 0;
  }
  inner.size = static_cast<uint32_t>(nominal);
  return inner;
}

bool ParseTypeChain(std::string_view text, TypeChain& out, std::string& error) {
  out = TypeChain{};
  // A chain may come wrapped in parentheses, which are stripped first.
  if (text.size() >= 2 && text.front() == '(' && text.back() == ')')
    text = text.substr(1, text.size() - 2);
  if (text.empty() || text.front() != '{') {
    error = "type chain does not start with {size}";
    return false;
  }
  const auto close = text.find('}');
  // The braces must hold plain digits, so "{}" and "{-1}" both fail.
  if (close == std::string_view::npos || !ParseUnsigned(text.substr(1, close - 1), out.size)) {
    error = "bad {size} in type chain";
    return false;
  }
  text.remove_prefix(close + 1);
  // Items are separated by commas; the last one is the base type.
  while (true) {
    // Every item before a comma must be a declarator. The text after the last comma, or the whole
    // rest when there is no comma, is the base. So "{1}SC:S" goes straight to ParseBase.
    const auto comma = text.find(',');
    const auto item = text.substr(0, comma);
    if (comma == std::string_view::npos) {
      return ParseBase(item, out.base, error);
    }
    Declarator declarator;
    if (item.empty() || item.front() != 'D' || !ParseDeclarator(item, declarator)) {
      error = "bad declarator '" + std::string(item) + "' in type chain";
      return false;
    }
    // A chain with more than 64 declarators is refused instead of stored.
    if (out.declarators.size() >= 64) {
      error = "type chain nests too deep";
      return false;
    }
    out.declarators.push_back(declarator);
    text.remove_prefix(comma + 1);
  }
}

namespace {

// `size`: the base's own bytes when known (0 otherwise): SDCC records
// short, int and long long all as SI.
std::string BaseName(const BaseType& base, uint32_t size) {
  const std::string sign = base.isSigned ? "" : "unsigned ";
  switch (base.kind) {
  case BaseKind::Char:
    // Char always names its signedness. Float, Void, Sbit, Bool and Fixed ignore the sign flag.
    return base.isSigned ? "signed char" : "unsigned char";
  case BaseKind::Int:
    return sign + (size == 8 ? "long long" : "int");
  case BaseKind::Long:
    return sign + "long";
  case BaseKind::Float:
    return "float";
  case BaseKind::Void:
    return "void";
  case BaseKind::Struct:
    return "struct " + base.structTag;
  case BaseKind::Sbit:
    return "__sbit";
  case BaseKind::Bitfield:
    return sign + "int : " + std::to_string(base.bitWidth);
  case BaseKind::Bool:
    return "_Bool";
  case BaseKind::Fixed:
    return "__fixed16x16";
  default:
    return "<" + base.letters + ">";
  }
}

const char* PointerQualifier(DeclaratorKind kind) {
  switch (kind) {
  case DeclaratorKind::CodePointer:
    return "__code *";
  case DeclaratorKind::XdataPointer:
    return "__xdata *";
  case DeclaratorKind::DataPointer:
    return "__data *";
  case DeclaratorKind::IdataPointer:
    return "__idata *";
  case DeclaratorKind::PdataPointer:
    return "__pdata *";
  default:
    return "*";
  }
}

} // namespace

std::string TypeName(const TypeChain& type) {
  // The base's own size is known only when there are no declarators, so only then is type.size
  // passed. For example, {8}SI:U prints "unsigned long long".
  std::string name = BaseName(type.base, type.declarators.empty() ? type.size : 0);
  // Declarators are appended innermost first. For DA3d,DG,SC:S the name becomes "signed char *
  // [3]".
  for (size_t i = type.declarators.size(); i-- > 0;) {
    const auto& d = type.declarators[i];
    if (d.kind == DeclaratorKind::Array)
      name += " [" + std::to_string(d.length) + "]";
    else if (d.kind == DeclaratorKind::Function)
      name += " ()";
    else
      name += std::string(" ") + PointerQualifier(d.kind);
  }
  return name;
}

} // namespace debuginfo
