#pragma once
// The parsed form of an expression, between the parser
// (ExpressionParse.cpp) and the evaluation (Expression.cpp).
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "debuginfo/DebugInfo.h"
#include "debuginfo/TypeChain.h"

namespace cvalues::expression {

enum class Tok { End, Integer, Real, Name, MemoryForm, Punct };

struct Token {
  Tok kind = Tok::End;
  std::string text;
  size_t column = 0; // from 1
  uint64_t integer = 0;
  double real = 0;
  debuginfo::TypeChain type; // of a literal
  char space = 0;            // MemoryForm
};

struct Node {
  enum class Kind { Integer, Real, Name, Memory, Unary, Binary, Member, Arrow, Index, Cast };
  Kind kind = Kind::Integer;
  std::string op; // Unary, Binary; the member's name
  size_t column = 0;
  Token token;
  debuginfo::TypeChain type; // Cast
  std::unique_ptr<Node> left, right;
};
using NodePtr = std::unique_ptr<Node>;

// The tree of `text`, casts' struct tags looked up in `info`; null with
// `error` saying what is wrong and at which column.
NodePtr Parse(std::string_view text, const debuginfo::DebugInfo& info, std::string* error);

} // namespace cvalues::expression
