#pragma once
// A linked .cdb (sdcc --debug) read into functions, variables, types and
// lines, with the look-ups a debugger needs at a code address.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "debuginfo/LineTable.h"
#include "debuginfo/Listing.h"
#include "debuginfo/Symbols.h"

namespace debuginfo {

// Where a variable is at one stop, or why it cannot be shown there.
struct Location {
  enum class Kind {
    Memory,       // `space` at `address` (bit address for Bit and SfrBit)
    Registers,    // `registers`, lowest byte first: r0..r7 of the bank active
                  // at the stop (PSW); `registerBank` is the one the function
                  // was compiled for (__using), 0 by default. With
                  // `registerAddresses` (a frame below the innermost), each
                  // byte is at that address instead (as in
                  // FrameContext::savedRegisters)
    Stack,        // IDATA at the frame's _bp + `stackOffset`
    NotAvailable, // `reason` says why
  };
  Kind kind = Kind::NotAvailable;
  AddressSpace space = AddressSpace::Unknown;
  uint32_t address = 0;
  std::vector<std::string> registers;
  std::vector<uint32_t> registerAddresses;
  int registerBank = 0;
  int stackOffset = 0;
  std::string reason;
};

// The stop a location is asked for: the frame's PC (for callers, the return
// address) and whether it is the innermost frame, the only one whose
// registers are its own.
struct FrameContext {
  uint32_t pc = 0;
  bool innermost = true;
  // A frame an interrupt stopped: `pc` is the instruction it goes on with,
  // not a return address after a call.
  bool interrupted = false;
  // For the frames below the innermost: the registers ("r0".."r7", "a",
  // "b", "dpl", "dph") whose values at the call or interrupt the unwinder
  // found, and the internal RAM address that holds each now (the stack slot
  // it was saved in, or the register itself when nothing changed it; 0x100
  // plus the SFR's address for A, B, DPL and DPH left in place).
  std::map<std::string, uint32_t> savedRegisters = {};
  // The address whose line and scope the frame is in: the PC itself, or
  // for a caller the call just before its return address.
  uint32_t ScopePc() const { return innermost || interrupted ? pc : pc - 1; }
};

class DebugInfo {
public:
  const std::vector<std::string>& Modules() const { return modules_; }
  const std::vector<Function>& Functions() const { return functions_; }
  const std::vector<Symbol>& Symbols() const { return symbols_; }
  const std::vector<StructType>& Structs() const { return structs_; }
  const std::vector<AsmLineRecord>& AsmLines() const { return asmLines_; }
  const LineTable& Lines() const { return lines_; }

  // The function whose code holds `address` (start to end inclusive).
  const Function* FunctionAt(uint32_t address) const;
  // A global function first, then a static one (of `module` when given).
  const Function* FunctionNamed(std::string_view name, std::string_view module = {}) const;
  // Where a breakpoint on the function stops: the first line of its body,
  // which SDCC places after the prologue; the start when it has no lines.
  std::optional<uint32_t> BodyStart(const Function& function) const;
  // The line record naming `address` inside its function.
  const LineRecord* LineAt(uint32_t address) const;
  // "add+6, app.c:4" ("add, app.c:3" at the start); "add+6" without a line;
  // empty outside every function.
  std::string DescribeCode(uint32_t address) const;

  // The structure or union `tag`, of `module` first.
  const StructType* StructNamed(std::string_view tag, std::string_view module = {}) const;

  const Symbol* GlobalNamed(std::string_view name) const;
  const Symbol* FileStaticNamed(std::string_view module, std::string_view name) const;
  // Parameters and locals of a function, compiler temporaries included.
  std::vector<const Symbol*> LocalsOf(const Function& function) const;
  // The locals in scope at `pc`, compiler temporaries left out, an inner
  // block's variable hiding an outer one of the same name. Parameters and
  // the function's own locals are in scope in the whole function; a
  // variable of an inner block where the line record at `pc` names its
  // block or one nested in it (blocks are numbered in source order, so a
  // block's nested blocks follow it up to the next block as shallow).
  // SDCC writes the block of a block's last statement one token late, so a
  // variable may drop out of view on that statement.
  std::vector<const Symbol*> VisibleLocals(uint32_t pc) const;
  // A name as C sees it at `pc`: a local in scope, a static of the module,
  // a global.
  const Symbol* Lookup(std::string_view name, uint32_t pc) const;

  // Where `symbol` can be read at `frame`, or why not. SDCC records where a
  // register or stack variable lives, not when, so:
  //  - a register variable is shown in the innermost frame, and in a frame
  //    below it only where the frame's saved registers hold every byte (a
  //    call may change every register the caller did not save), never at
  //    its function's first
  //    instruction (parameters arrive in DPL/DPH/B/A and are moved by the
  //    prologue), and never while another variable in scope at the PC
  //    shares one of its registers (which one holds it is unknowable);
  //  - an empty register list is a variable the compiler removed;
  //  - a stack variable is not shown at its function's first instruction,
  //    before the prologue has set _bp;
  //  - a local asked for outside its function is not in scope;
  //  - a variable without an address (the large model's register-held
  //    locals, a bit without its listing) is not available.
  Location LocationAt(const Symbol& symbol, const FrameContext& frame) const;

private:
  friend class CdbBuilder;
  std::vector<std::string> modules_;
  std::vector<Function> functions_; // by start address, functions without one last
  std::vector<Symbol> symbols_;
  std::vector<StructType> structs_;
  std::vector<AsmLineRecord> asmLines_;
  LineTable lines_;
};

struct LoadResult {
  bool ok = false;
  DebugInfo info;
  // When !ok: "<file>:<line>: <what>" for a bad record, "<file>: <what>"
  // for the file as a whole (unreadable, or without a single record read
  // here: an empty file, another kind of file).
  std::string error;
  // Records of kinds this reader does not know, skipped.
  int skippedRecords = 0;
  // What could not be completed, e.g. a module whose listing is missing.
  std::vector<std::string> notes;
};

// Reads .cdb text; `fileName` names it in errors. `listings` are the parsed
// .rst files of the modules, for the addresses the .cdb lacks.
LoadResult ParseCdb(std::string_view text, std::string_view fileName,
                    const std::vector<ListedSymbol>& listings = {});
// Reads the file, and the listing of each of its modules that lies beside it
// (a module is named after its source; the listing after the source file).
LoadResult LoadCdbFile(const std::filesystem::path& path);

} // namespace debuginfo
