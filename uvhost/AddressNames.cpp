/*
 * Turns a Location into a name for messages and for script output. AddressName tries the debug
 * info's description first, and only for code addresses; when that is missing or empty it falls
 * back to the symbol table's name at that exact space and offset. DescribeLocation adds that name
 * in parentheses after the formatted location. SourceFields gives function fields only when the
 * code address lies inside a function the debug info knows.
 */
#include "AddressNames.h"

#include "debuginfo/DebugInfo.h"

namespace uvhost {

std::string AddressName(const Location& location, const SymbolTable& symbols,
                        const debuginfo::DebugInfo* debug) {
  if (debug != nullptr && location.space == Space::Code) {
    std::string name = debug->DescribeCode(location.offset);
    if (!name.empty())
      return name;
  }
  return symbols.NameAt(location.space, location.offset);
}

std::string DescribeLocation(const Location& location, const SymbolTable& symbols,
                             const debuginfo::DebugInfo* debug) {
  std::string name = AddressName(location, symbols, debug);
  return FormatLocation(location) + (name.empty() ? "" : " (" + name + ")");
}

JsonObject SourceFields(const Location& location, const debuginfo::DebugInfo* debug) {
  JsonObject fields;
  if (debug == nullptr || location.space != Space::Code)
    return fields;
  const debuginfo::Function* function = debug->FunctionAt(location.offset);
  if (function == nullptr)
    return fields;
  fields.Add("function", function->name)
      .Add("offset", static_cast<int64_t>(location.offset - *function->start));
  if (const debuginfo::LineRecord* line = debug->LineAt(location.offset))
    fields.Add("file", line->file).Add("line", line->line);
  return fields;
}

} // namespace uvhost
