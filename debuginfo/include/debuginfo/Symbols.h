#pragma once
// What one linked .cdb describes: modules, functions, variables, structure
// types and line records, as plain data.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "debuginfo/TypeChain.h"

namespace debuginfo {

// The address-space letters of S: records.
enum class AddressSpace {
  Unknown,
  ExternalStack, // A
  Stack,         // B: relative to _bp
  Code,          // C
  CodeStatic,    // D: code constants
  Data,          // E: internal RAM, directly addressed
  Xdata,         // F
  Idata,         // G: internal RAM, indirectly addressed
  Bit,           // H: bit-addressable
  Sfr,           // I
  SfrBit,        // J
  Pdata,         // P: one page of XDATA
  Register,      // R: r0..r7 of the function's bank
  Member,        // Z: a structure member
};

AddressSpace SpaceFromLetter(char letter);
// "DATA", "XDATA", ... for messages.
const char* SpaceName(AddressSpace space);

enum class SymbolScope { Global, File, Local };

struct Symbol {
  std::string name;
  SymbolScope scope = SymbolScope::Global;
  std::string module;   // File and Local: the module the record names
  std::string function; // Local: the function it belongs to
  int level = 0;        // nesting: 1 is a function's own scope
  int sublevel = 0;
  int block = 0;
  bool hasType = false; // false: only an address record names it
  TypeChain type;
  AddressSpace space = AddressSpace::Unknown;
  bool onStack = false;
  int stackOffset = 0;                // Stack: from _bp
  std::vector<std::string> registers; // Register: lowest byte first
  std::optional<uint32_t> address;
  uint32_t listedSize = 0; // bytes reserved in the listing, for typeless symbols
  int recordLine = 0;      // line of the .cdb that declared it

  // SDCC's spill locations ("sloc0"), not the programmer's variables.
  bool IsCompilerTemporary() const;
};

struct Function {
  std::string name;
  SymbolScope scope = SymbolScope::Global; // Global or File (static)
  std::string module;
  TypeChain type;
  int stackSize = 0; // bytes of locals on the stack (reentrant functions)
  bool isInterrupt = false;
  int interruptNumber = 0;
  int registerBank = 0;
  std::optional<uint32_t> start; // L:G$f
  std::optional<uint32_t> end;   // L:XG$f: the function's last instruction
  int recordLine = 0;
};

struct Member {
  std::string name;
  uint32_t offset = 0;
  TypeChain type;
};

struct StructType {
  std::string module;
  std::string tag;
  std::vector<Member> members;
  // The .cdb does not say; two or more members all at offset 0, not all
  // bit-fields, make a union.
  bool isUnion = false;
  uint32_t size = 0; // largest member end
};

struct LineRecord {
  std::string file; // base name as recorded ("app.c")
  int line = 0;
  int level = 0;
  int sublevel = 0;
  int block = 0;
  uint32_t address = 0;
  int order = 0; // position among the line records of the file, from 0
};

struct AsmLineRecord {
  std::string module;
  int line = 0;
  uint32_t address = 0;
};

} // namespace debuginfo
