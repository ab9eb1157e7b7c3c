#pragma once
// How uvhost names an address for people and for scripts. With the
// program's .cdb a code address inside a C function is named by the
// function, the offset from its first instruction and the C line there:
// "add+6, app.c:4", "add, app.c:3" at the first instruction, "add+6" where
// no line record reaches. Every other address, and every address without a
// .cdb, is named by the map's symbol at exactly that address ("main").
#include <string>

#include "Location.h"
#include "Output.h"
#include "Symbols.h"

namespace debuginfo {
class DebugInfo;
}

namespace uvhost {

// The name alone; empty when there is none.
std::string AddressName(const Location& location, const SymbolTable& symbols,
                        const debuginfo::DebugInfo* debug);
// "c:0x0076 (add+6, app.c:4)", "x:0x0000 (counter)", "c:0x0100".
std::string DescribeLocation(const Location& location, const SymbolTable& symbols,
                             const debuginfo::DebugInfo* debug);
// The same for scripts: "function", "offset", and "file" and "line" where a
// line record reaches; nothing outside the .cdb's functions.
JsonObject SourceFields(const Location& location, const debuginfo::DebugInfo* debug);

} // namespace uvhost
