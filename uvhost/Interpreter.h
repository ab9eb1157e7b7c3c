#pragma once
// uvhost's command language: one command per line (or per program
// argument), words separated by blanks, "double quotes" group words.
// Each command prints one result; Execute says whether it succeeded.
#include <cstdint>
#include <string>
#include <vector>

#include "IdeHost.h"
#include "Location.h"
#include "Output.h"
#include "ProgramFile.h"
#include "Symbols.h"

namespace uvhost {

std::vector<std::string> SplitWords(const std::string& line, std::string* error);

class Interpreter {
public:
  Interpreter(IdeHost& host, Output& output, uint32_t defaultStopAfterMs)
      : host_(host), output_(output), stopAfterMs_(defaultStopAfterMs) {}

  // Blank lines and lines starting with '#' are no commands and succeed.
  bool Execute(const std::string& line);
  // The program and its symbols (the map beside it, or mapPath when given).
  bool Load(const std::string& source, const std::string& mapPath = {});
  static const char* CommandHelp();

private:
  using Words = std::vector<std::string>;
  bool Dispatch(const std::string& command, const Words& args);

  bool Ok(const std::string& command, const std::string& text, JsonObject json = {});
  bool ShowOptions(const std::string& command);
  bool ChangeOption(const std::string& command, const std::string& name, const std::string& value);
  bool Fail(const std::string& command, const std::string& why, JsonObject json = {});
  bool NeedConnection(const std::string& command);
  bool NeedDebug(const std::string& command);
  bool ResolveLocation(const std::string& command, const std::string& text, Space fallback,
                       Location* location);
  std::string Describe(const Location& location) const; // "c:0x0084 (main)"
  bool TakeStopDelay(Words& args, uint32_t* delayMs, const std::string& command);

  bool Start(const std::string& command, bool debug);
  bool Download(const std::string& command);
  bool Reset(const std::string& command);
  bool End(const std::string& command);
  bool Menu(const std::string& command, const std::string& entry);
  bool Go(const std::string& command, Words args);
  bool Step(const std::string& command, Words args);
  bool Stop(const std::string& command);
  bool Break(const std::string& command, const Words& args);
  bool Toggle(const std::string& command, const Words& args); // enable, disable, delete
  bool ListBreakpoints(const std::string& command);
  bool Print(const std::string& command, const Words& args, bool dump);
  bool Write(const std::string& command, const Words& args);
  bool Registers(const std::string& command);
  bool SetRegister(const std::string& command, const Words& args);
  bool RegisterView(const std::string& command, const Words& args);
  bool ReadBytes(uint32_t tagged, std::vector<uint8_t>* bytes, std::string* why);
  bool WriteBytes(uint32_t tagged, std::vector<uint8_t> bytes, std::string* why);

  IdeHost& host_;
  Output& output_;
  uint32_t stopAfterMs_;
  ProgramFile program_;
  SymbolTable symbols_;
};

} // namespace uvhost
