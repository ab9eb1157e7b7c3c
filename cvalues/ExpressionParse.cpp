// C expressions read into their tree: the tokens, then a recursive descent
// by C's precedence, bounded in depth.
#include "ExpressionTree.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "cvalues/Value.h"

namespace cvalues::expression {

using debuginfo::BaseKind;
using debuginfo::DeclaratorKind;
using debuginfo::TypeChain;

namespace {

// --- Tokens ------------------------------------------------------------------------------------

// Longest first, so that "<<" is not read as "<".
constexpr const char* kPunctuators[] = {"->", "<<", ">>", "<=", ">=", "==", "!=", "&&", "||",
                                        "(",  ")",  "[",  "]",  ".",  "*",  "&",  "+",  "-",
                                        "!",  "~",  "/",  "%",  "<",  ">",  "^",  "|"};

// Builds the shared prefix of every error message; columns are 1-based, so the first character of
// the text is column 1.
std::string At(size_t column) {
  return "syntax error at column " + std::to_string(column) + ": ";
}

// The type C gives an integer literal on a target whose int has 16 bits.
TypeChain LiteralType(uint64_t value, bool decimal, bool isUnsigned, int longs) {
  // Walks the candidates from narrowest to widest and returns the first one that is wide enough
  // for the suffix and can hold the value. For example, decimal 40000 with no suffix skips 16-bit
  // signed (maximum 32767) and 16-bit unsigned (a decimal without 'u' never gets an unsigned
  // type), so it lands on 32-bit signed. Hex 0x9C40, the same value, stops at 16-bit unsigned.
  struct Candidate {
    uint32_t size;
    bool isSigned;
  };
  static const Candidate kAll[] = {{2, true},  {2, false}, {4, true},
                                   {4, false}, {8, true},  {8, false}};
  for (const auto& c : kAll) {
    // One 'l' raises the minimum width to 4 bytes and two raise it to 8, so 1l is already 32-bit
    // even though it fits in 16.
    if (c.size < (longs == 2 ? 8u : longs == 1 ? 4u : 2u))
      continue;
    if (isUnsigned && c.isSigned)
      continue;
    if (decimal && !isUnsigned && !c.isSigned)
      continue;
    const uint64_t max = c.size == 8 ? (c.isSigned ? 0x7FFFFFFFFFFFFFFFull : ~0ull)
                                     : (uint64_t{1} << (c.size * 8 - (c.isSigned ? 1 : 0))) - 1;
    if (value <= max)
      return IntegerType(c.size, c.isSigned);
  }
  // Reached only when no candidate fits, which is impossible since the last candidate's maximum is
  // all ones; it returns the same widest type.
  return IntegerType(8, false);
}

// Splits the text into tokens and always finishes with an End token whose column is one past the
// last character, so the parser can always peek one token ahead without bounds checks. On the
// first bad character it writes an error and returns false, leaving whatever tokens were already
// pushed.
bool Lex(std::string_view text, std::vector<Token>* out, std::string* error) {
  size_t i = 0;
  auto isName = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  while (true) {
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
      ++i;
    Token token;
    // The column is fixed after skipping spaces, so it points at the token's first character; the
    // End token takes the column after trailing spaces.
    token.column = i + 1;
    if (i == text.size()) {
      out->push_back(token);
      return true;
    }
    const char c = text[i];
    // uvhost's memory forms: one space letter, a colon, a number.
    if (std::strchr("cxdipCXDIP", c) != nullptr && i + 2 < text.size() && text[i + 1] == ':' &&
        std::isdigit(static_cast<unsigned char>(text[i + 2])) && (i == 0 || !isName(text[i - 1]))) {
      // The letter must be followed by a colon and a digit and must not continue a preceding name.
      // Only then is it read as a memory form; otherwise the letter lexes as an ordinary name.
      token.kind = Tok::MemoryForm;
      token.space = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      // Steps over the letter and the colon; the address is then every following name character,
      // so hex such as x:0x1F is taken whole, and strtoull with base 0 must consume all of it.
      i += 2;
      size_t start = i;
      while (i < text.size() && isName(text[i]))
        ++i;
      std::string number(text.substr(start, i - start));
      char* end = nullptr;
      unsigned long long value = std::strtoull(number.c_str(), &end, 0);
      if (*end != '\0' || number.empty()) {
        *error = At(start + 1) + "bad address '" + number + "'";
        return false;
      }
      token.integer = value;
      // column - 1 is the index of the space letter, so the token text covers the letter, colon
      // and address.
      token.text = std::string(text.substr(token.column - 1, i - token.column + 1));
      out->push_back(token);
      continue;
    }
    if (std::isdigit(static_cast<unsigned char>(c)) ||
        (c == '.' && i + 1 < text.size() &&
         std::isdigit(static_cast<unsigned char>(text[i + 1])))) {
      size_t start = i;
      // Only a leading 0x or 0X makes the literal hex; a leading 0 alone is left to strtoull's
      // base 0, which reads it as octal.
      bool hex = c == '0' && i + 1 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X');
      bool real = false;
      if (hex)
        i += 2;
      // Accepts digits, dots, exponent letters and a sign only directly after an exponent letter.
      // Because isxdigit lets a-f through, non-hex literals break on any hex letter other than e.
      // So "1.5f" stops before the f, which is then read as a suffix.
      while (i < text.size() && (std::isxdigit(static_cast<unsigned char>(text[i])) ||
                                 text[i] == '.' || (!hex && (text[i] == 'e' || text[i] == 'E')) ||
                                 (!hex && i > start && (text[i - 1] == 'e' || text[i - 1] == 'E') &&
                                  (text[i] == '+' || text[i] == '-')))) {
        if (!hex && (text[i] == '.' || text[i] == 'e' || text[i] == 'E'))
          real = true;
        if (!hex && std::isxdigit(static_cast<unsigned char>(text[i])) &&
            !std::isdigit(static_cast<unsigned char>(text[i])) && text[i] != 'e' && text[i] != 'E')
          break;
        ++i;
      }
      std::string digits(text.substr(start, i - start));
      size_t suffixStart = i;
      // Any trailing name characters form the suffix; they are lowercased so U, L and F match as
      // well.
      while (i < text.size() && isName(text[i]))
        ++i;
      std::string suffix(text.substr(suffixStart, i - suffixStart));
      for (auto& ch : suffix)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      token.text = std::string(text.substr(start, i - start));
      if (real) {
        char* end = nullptr;
        token.real = std::strtod(digits.c_str(), &end);
        // A real must be consumed entirely by strtod, and its only allowed suffix is f. For
        // example, "1e5" parses as a real while "1.5q" is rejected.
        if (*end != '\0' || (suffix != "" && suffix != "f")) {
          *error = At(token.column) + "bad number '" + token.text + "'";
          return false;
        }
        token.kind = Tok::Real;
        out->push_back(token);
        continue;
      }
      // The suffix may hold at most one u and at most two l's, in any order; any other letter, or
      // a repeat beyond that, is a bad number.
      int longs = 0;
      bool isUnsigned = false;
      for (char s : suffix) {
        if (s == 'u' && !isUnsigned)
          isUnsigned = true;
        else if (s == 'l' && longs < 2)
          ++longs;
        else {
          *error = At(token.column) + "bad number '" + token.text + "'";
          return false;
        }
      }
      char* end = nullptr;
      // errno is cleared first so that an ERANGE from a value too large for 64 bits can be told
      // apart from a stale error.
      errno = 0;
      token.integer = std::strtoull(digits.c_str(), &end, 0);
      if (*end != '\0' || errno != 0) {
        *error = At(token.column) + "bad number '" + token.text + "'";
        return false;
      }
      // Any literal of more than one character that starts with 0 (hex or octal) counts as
      // non-decimal, which lets LiteralType choose an unsigned type for it; a lone "0" stays
      // decimal.
      bool decimal = !(digits.size() > 1 && digits[0] == '0');
      token.type = LiteralType(token.integer, decimal, isUnsigned, longs);
      token.kind = Tok::Integer;
      out->push_back(token);
      continue;
    }
    if (c == '\'') {
      // 'A', '\n', '\x41', '\0'
      size_t start = i++;
      uint64_t value = 0;
      if (i < text.size() && text[i] == '\\' && i + 1 < text.size()) {
        char e = text[i + 1];
        i += 2;
        // Pairs of an escape letter followed by the character it stands for. sizeof includes the
        // terminating NUL, hence the k + 1 bound.
        static const char kEscapes[] = "n\nt\tr\r0\0\\\\''\"\"a\ab\bf\fv\v";
        const char* hit = nullptr;
        for (size_t k = 0; k + 1 < sizeof kEscapes; k += 2)
          if (kEscapes[k] == e)
            hit = &kEscapes[k + 1];
        if (e == 'x') {
          size_t from = i;
          while (i < text.size() && std::isxdigit(static_cast<unsigned char>(text[i])))
            ++i;
          // A hex escape takes every following hex digit but keeps only the low 8 bits; with no
          // digits at all, strtoull yields 0.
          value =
              std::strtoull(std::string(text.substr(from, i - from)).c_str(), nullptr, 16) & 0xFF;
        } else if (hit != nullptr) {
          value = static_cast<unsigned char>(*hit);
        } else {
          *error = At(start + 1) + "unknown escape '\\" + std::string(1, e) + "'";
          return false;
        }
      } else if (i < text.size()) {
        value = static_cast<unsigned char>(text[i++]);
      }
      // A plain or escaped character must be followed immediately by the closing quote, so
      // multi-character constants are rejected here.
      if (i >= text.size() || text[i] != '\'') {
        *error = At(start + 1) + "a character constant without its closing quote";
        return false;
      }
      ++i;
      token.kind = Tok::Integer;
      token.integer = value;
      token.type = IntegerType(2, true); // a character constant is an int in C
      token.text = std::string(text.substr(start, i - start));
      out->push_back(token);
      continue;
    }
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      size_t start = i;
      while (i < text.size() && isName(text[i]))
        ++i;
      token.kind = Tok::Name;
      token.text = std::string(text.substr(start, i - start));
      out->push_back(token);
      continue;
    }
    bool matched = false;
    // The first punctuator in the list that matches wins, which is why the two-character forms
    // come before their one-character prefixes.
    for (const char* p : kPunctuators) {
      if (text.substr(i).starts_with(p)) {
        token.kind = Tok::Punct;
        token.text = p;
        i += std::strlen(p);
        out->push_back(token);
        matched = true;
        break;
      }
    }
    if (!matched) {
      *error = At(i + 1) + "unexpected '" + std::string(1, c) + "'";
      return false;
    }
  }
}

// --- The tree ----------------------------------------------------------------------------------

// Binary operators by precedence, loosest first.
struct BinaryLevel {
  std::vector<std::string> ops;
};
// Each entry is one precedence level, and Binary(level) parses operands at level + 1. The index
// into this array is therefore the recursion depth of Binary, and the count ends in Unary.
const BinaryLevel kLevels[] = {
    {{"||"}},
    {{"&&"}},
    {{"|"}},
    {{"^"}},
    {{"&"}},
    {{"==", "!="}},
    {{"<", ">", "<=", ">="}},
    {{"<<", ">>"}},
    {{"+", "-"}},
    {{"*", "/", "%"}},
};
constexpr size_t kLevelCount = sizeof kLevels / sizeof kLevels[0];

const char* const kTypeWords[] = {"unsigned", "signed",  "char",   "short",    "int",     "long",
                                  "float",    "double",  "void",   "_Bool",    "bool",    "struct",
                                  "union",    "enum",    "const",  "volatile", "__xdata", "__data",
                                  "__idata",  "__pdata", "__code", "__near",   "__xdata", "__bit"};

// Keyword spellings are recognised only as Name tokens, so a type word can never also be a value
// name (Primary rejects it).
bool IsTypeWord(const Token& t) {
  if (t.kind != Tok::Name)
    return false;
  for (const char* w : kTypeWords)
    if (t.text == w)
      return true;
  return false;
}

std::optional<DeclaratorKind> QualifierKind(const std::string& word) {
  if (word == "__xdata")
    return DeclaratorKind::XdataPointer;
  if (word == "__data" || word == "__near")
    return DeclaratorKind::DataPointer;
  if (word == "__idata")
    return DeclaratorKind::IdataPointer;
  if (word == "__pdata")
    return DeclaratorKind::PdataPointer;
  if (word == "__code")
    return DeclaratorKind::CodePointer;
  return std::nullopt;
}

class Parser {
public:
  // info_ keeps a reference to the debug info, so the DebugInfo must outlive this parser; the
  // top-level Parse uses it only within one call.
  Parser(std::vector<Token> tokens, const debuginfo::DebugInfo& info)
      : tokens_(std::move(tokens)), info_(info) {}

  // Stores the error pointer before parsing, because every Fail writes through it. The whole token
  // list must be consumed: for example, "a b" parses "a" and then fails on 'b'.
  NodePtr Parse(std::string* error) {
    error_ = error;
    NodePtr node = Binary(0);
    if (!node)
      return nullptr;
    if (Peek().kind != Tok::End)
      return Fail(Peek().column, "unexpected '" + Peek().text + "' after the expression");
    return node;
  }

private:
  const Token& Peek() const { return tokens_[pos_]; }
  bool IsPunct(const char* p) const { return Peek().kind == Tok::Punct && Peek().text == p; }
  NodePtr Fail(size_t column, const std::string& what) {
    *error_ = At(column) + what;
    return nullptr;
  }
  std::string Describe(const Token& t) const {
    return t.kind == Tok::End ? "the end" : "'" + t.text + "'";
  }

  // The while loop folds operators of one level leftward, so "1-2-3" builds ((1-2)-3), while
  // tighter operators are parsed by the recursive call. For example, "1+2*3" gives 1+(2*3).
  NodePtr Binary(size_t level) {
    if (level == kLevelCount)
      return Unary();
    NodePtr left = Binary(level + 1);
    while (left && Peek().kind == Tok::Punct) {
      const auto& ops = kLevels[level].ops;
      if (std::find(ops.begin(), ops.end(), Peek().text) == ops.end())
        break;
      auto node = std::make_unique<Node>();
      node->kind = Node::Kind::Binary;
      node->op = Peek().text;
      node->column = Peek().column;
      ++pos_;
      // Checked before descending so that a trailing operator reports the operator, rather than
      // the generic "expected an expression".
      if (Peek().kind == Tok::End)
        return Fail(Peek().column, "expected an expression after '" + node->op + "'");
      node->left = std::move(left);
      node->right = Binary(level + 1);
      if (!node->right)
        return nullptr;
      left = std::move(node);
    }
    return left;
  }

  // Every path that can nest reaches Unary: prefix operators, casts, and parentheses or brackets
  // through Postfix, Primary and Binary(0). Counting here therefore caps nesting at kMaxDepth. On
  // failure the counter is left raised, but parsing stops anyway.
  NodePtr Unary() {
    // Bounded, so that no expression exhausts the stack.
    if (++depth_ > kMaxDepth)
      return Fail(Peek().column, "the expression nests too deep");
    NodePtr node = UnaryBody();
    --depth_;
    return node;
  }

  NodePtr UnaryBody() {
    const Token& t = Peek();
    if (t.kind == Tok::Punct && (t.text == "-" || t.text == "+" || t.text == "!" || t.text == "~" ||
                                 t.text == "*" || t.text == "&")) {
      auto node = std::make_unique<Node>();
      node->kind = Node::Kind::Unary;
      node->op = t.text;
      node->column = t.column;
      ++pos_;
      node->left = Unary();
      if (!node->left)
        return nullptr;
      return node;
    }
    // A parenthesis is a cast only when the next token is a type word; "(x)" falls through to
    // Primary as grouping. Reading pos_ + 1 is in range because "(" is never the final End token.
    if (IsPunct("(") && IsTypeWord(tokens_[pos_ + 1])) {
      auto node = std::make_unique<Node>();
      node->kind = Node::Kind::Cast;
      node->column = t.column;
      ++pos_;
      if (!TypeName(&node->type))
        return nullptr;
      if (!IsPunct(")"))
        return Fail(Peek().column, "expected ')' after the type, not " + Describe(Peek()));
      ++pos_;
      node->left = Unary();
      if (!node->left)
        return nullptr;
      return node;
    }
    return Postfix();
  }

  // A type name in a cast: base words, a structure tag, then stars, each
  // space qualifier naming the space the next star points into.
  bool TypeName(TypeChain* type) {
    // When several words appear, the base type is chosen by this order of checks: tag, void,
    // float, bool, char, long count, then plain int. For example, "unsigned long" gives a 4-byte
    // unsigned integer, "unsigned char" an unsigned byte, and "double" the same float type as
    // "float".
    bool isUnsigned = false, isSigned = false, sawChar = false, sawFloat = false, sawVoid = false,
         sawBool = false, sawInt = false;
    int longs = 0, shorts = 0;
    std::string tag;
    std::optional<DeclaratorKind> pending;
    size_t start = Peek().column;
    while (IsTypeWord(Peek())) {
      const std::string word = Peek().text;
      ++pos_;
      if (word == "unsigned")
        isUnsigned = true;
      else if (word == "signed")
        isSigned = true;
      else if (word == "char")
        sawChar = true;
      else if (word == "short")
        ++shorts;
      else if (word == "int")
        sawInt = true;
      else if (word == "long")
        ++longs;
      else if (word == "float" || word == "double")
        sawFloat = true;
      else if (word == "void")
        sawVoid = true;
      else if (word == "_Bool" || word == "bool" || word == "__bit")
        sawBool = true;
      else if (word == "struct" || word == "union" || word == "enum") {
        if (Peek().kind != Tok::Name) {
          Fail(Peek().column, "expected a tag after '" + word + "'");
          return false;
        }
        // For enum the name is consumed but the tag is cleared, so the type falls through to the
        // char case rather than a struct lookup.
        tag = word == "enum" ? "" : Peek().text;
        if (word == "enum")
          sawChar = isUnsigned = true; // SDCC keeps enums in an unsigned char
        ++pos_;
      } else if (auto kind = QualifierKind(word)) {
        // A space qualifier among the base words applies to the first star, so "__xdata char *"
        // becomes a pointer into xdata.
        pending = kind;
      }
    }
    TypeChain t;
    if (!tag.empty()) {
      t.base.kind = BaseKind::Struct;
      t.base.structTag = tag;
      // The struct's size comes from the program's debug info, so casting to an unknown tag fails
      // here instead of producing a sizeless type.
      const auto* s = info_.StructNamed(tag);
      if (s == nullptr) {
        Fail(start, "no struct or union '" + tag + "' in the program");
        return false;
      }
      t.size = s->size;
    } else if (sawVoid) {
      t.base.kind = BaseKind::Void;
    } else if (sawFloat) {
      t = FloatType();
    } else if (sawBool) {
      t.base.kind = BaseKind::Bool;
      t.size = 1;
    } else if (sawChar) {
      t = IntegerType(1, isSigned); // plain char is unsigned, as SDCC compiles it
    } else if (longs >= 2) {
      t = IntegerType(8, !isUnsigned);
    } else if (longs == 1) {
      t = IntegerType(4, !isUnsigned);
    } else if (sawInt || shorts || isUnsigned || isSigned) {
      t = IntegerType(2, !isUnsigned);
    } else {
      Fail(start, "expected a type");
      return false;
    }
    // Stars: innermost first.
    while (IsPunct("*") || QualifierKind(Peek().text) || Peek().text == "const" ||
           Peek().text == "volatile") {
      if (IsPunct("*")) {
        // A star with no pending qualifier is a generic pointer, and each qualifier is used up by
        // one star. For example, "char * __code *" gives a generic pointer to char, wrapped in a
        // code-space pointer.
        t = PointerTo(t, pending.value_or(DeclaratorKind::GenericPointer));
        pending.reset();
      } else if (auto kind = QualifierKind(Peek().text)) {
        pending = kind;
      }
      // const and volatile are consumed here but change nothing in the type.
      ++pos_;
    }
    *type = t;
    return true;
  }

  // Applies member access, arrow and indexing left to right, so "a.b[1]->c" nests with "a"
  // innermost. The member name is kept in op, and an index is a full expression parsed from
  // Binary(0).
  NodePtr Postfix() {
    NodePtr node = Primary();
    while (node) {
      if (IsPunct(".") || IsPunct("->")) {
        auto member = std::make_unique<Node>();
        member->kind = IsPunct(".") ? Node::Kind::Member : Node::Kind::Arrow;
        member->column = Peek().column;
        ++pos_;
        if (Peek().kind != Tok::Name)
          return Fail(Peek().column, "expected a member name, not " + Describe(Peek()));
        member->op = Peek().text;
        ++pos_;
        member->left = std::move(node);
        node = std::move(member);
      } else if (IsPunct("[")) {
        auto index = std::make_unique<Node>();
        index->kind = Node::Kind::Index;
        index->column = Peek().column;
        ++pos_;
        index->left = std::move(node);
        index->right = Binary(0);
        if (!index->right)
          return nullptr;
        if (!IsPunct("]"))
          return Fail(Peek().column, "expected ']', not " + Describe(Peek()));
        ++pos_;
        node = std::move(index);
      } else {
        break;
      }
    }
    return node;
  }

  NodePtr Primary() {
    const Token& t = Peek();
    auto node = std::make_unique<Node>();
    node->column = t.column;
    // Every leaf keeps a copy of its token, so later stages can read the literal's value and type
    // or the name's text.
    node->token = t;
    switch (t.kind) {
    case Tok::Integer:
      node->kind = Node::Kind::Integer;
      ++pos_;
      return node;
    case Tok::Real:
      node->kind = Node::Kind::Real;
      ++pos_;
      return node;
    case Tok::Name:
      if (IsTypeWord(t))
        return Fail(t.column, "a type name ('" + t.text + "') where a value was expected");
      node->kind = Node::Kind::Name;
      ++pos_;
      return node;
    case Tok::MemoryForm:
      node->kind = Node::Kind::Memory;
      ++pos_;
      return node;
    case Tok::Punct:
      if (t.text == "(") {
        ++pos_;
        NodePtr inner = Binary(0);
        if (!inner)
          return nullptr;
        if (!IsPunct(")"))
          return Fail(Peek().column, "expected ')', not " + Describe(Peek()));
        ++pos_;
        // Grouping parentheses leave no node of their own; the inner tree is returned with its own
        // columns.
        return inner;
      }
      return Fail(t.column, "unexpected '" + t.text + "'");
    case Tok::End:
      return Fail(t.column, "expected an expression");
    }
    // Each token kind returns inside the switch; this return only satisfies the compiler.
    return nullptr;
  }

  static constexpr int kMaxDepth = 64;
  std::vector<Token> tokens_;
  // Index of the current token; it never moves past the End token, because no branch advances over
  // End.
  size_t pos_ = 0;
  // Current nesting of Unary calls, compared with kMaxDepth.
  int depth_ = 0;
  const debuginfo::DebugInfo& info_;
  std::string* error_ = nullptr;
};

} // namespace

// Entry point: lexing and parsing errors both arrive in *error as "syntax error at column N: ...",
// and the result is null on any failure.
NodePtr Parse(std::string_view text, const debuginfo::DebugInfo& info, std::string* error) {
  std::vector<Token> tokens;
  if (!Lex(text, &tokens, error))
    return nullptr;
  Parser parser(std::move(tokens), info);
  return parser.Parse(error);
}

} // namespace cvalues::expression
