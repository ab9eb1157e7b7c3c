#pragma once
// uvhost's command language: one command per line (or per program
// argument), words separated by blanks, "double quotes" group words.
// Each command prints one result; Execute says whether it succeeded. The
// commands themselves are in the table of Commands.h.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Commands.h"
#include "Location.h"
#include "Output.h"
#include "ProgramFile.h"
#include "Symbols.h"
#include "agdihost/Host.h"
#include "debuginfo/DebugInfo.h"

namespace uvhost {

std::vector<std::string> SplitWords(const std::string& line, std::string* error);

class Interpreter {
public:
  Interpreter(agdihost::Host& host, Output& output, uint32_t defaultStopAfterMs)
      : host_(host), output_(output), stopAfterMs_(defaultStopAfterMs) {}

  // Blank lines and lines starting with '#' are no commands and succeed.
  bool Execute(const std::string& line);
  // The program and its symbols (the map beside it, or mapPath when given),
  // and its functions and lines when its .cdb lies beside it.
  bool Load(const std::string& source, const std::string& mapPath = {});
  static std::string CommandHelp() { return uvhost::CommandHelp(); }

  // --- For the commands ------------------------------------------------------------
  agdihost::Host& Host() { return host_; }
  Output& Out() { return output_; }
  const SymbolTable& Symbols() const { return symbols_; }
  const debuginfo::DebugInfo* Debug() const { return debug_ ? &*debug_ : nullptr; }
  bool Ok(const std::string& command, const std::string& text, JsonObject json = {});
  bool Fail(const std::string& command, const std::string& why, JsonObject json = {});
  // Fails the command when the status is not Ok: "the connection was lost",
  // or `refused` for a refusal. True when it failed.
  bool Failed(const std::string& command, agdihost::Status status, const std::string& refused,
              JsonObject json = {});
  // "c:0x0084 (main)", "c:0x0076 (add+6, app.c:4)" (AddressNames.h).
  std::string Describe(const Location& location) const;
  // The function and line fields of a code address, for --json.
  JsonObject SourceFields(const Location& location) const;

private:
  bool CheckNeeds(const std::string& command, Needs needs);

  agdihost::Host& host_;
  Output& output_;
  uint32_t stopAfterMs_;
  ProgramFile program_;
  SymbolTable symbols_;
  std::optional<debuginfo::DebugInfo> debug_;
};

} // namespace uvhost
