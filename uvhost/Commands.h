#pragma once
// uvhost's commands, one table: each command's name, usage, help, what it
// needs (nothing, a connection, debug mode), how its words are parsed and
// how it runs. Parsing only checks and converts the words, so argument
// errors come before anything reaches the driver (and tests can check them
// in process); running talks to the host. The families live in files of
// their own (ConnectionCommands.cpp, ExecutionCommands.cpp, ...).
#include <cstdint>
#include <string>
#include <vector>

#include "Location.h"
#include "Symbols.h"

namespace uvhost {

class Interpreter;

enum class Needs { Nothing, Connection, Debug };

// A command's arguments after parsing; each command uses the fields it needs.
struct Parsed {
  Needs needs = Needs::Nothing; // the table's, unless the words change it
  std::vector<Location> at;
  std::vector<uint32_t> numbers;
  std::vector<uint8_t> bytes;
  std::string text;
  std::string value;
  uint32_t stopAfterMs = 0;
  bool all = false;
};

// What parsing may look at.
struct ParseContext {
  const SymbolTable& symbols;
  uint32_t defaultStopAfterMs = 0;
  const debuginfo::DebugInfo* debug = nullptr; // the program's .cdb, when it has one
};

using Words = std::vector<std::string>;

struct Command {
  const char* name;
  const char* usage; // the command line, as --help and the README show it
  const char* help;  // what it does; lines after the first are indented as they stand
  Needs needs;
  // False with the error text when the words are no valid arguments.
  bool (*parse)(const std::string& name, Words words, const ParseContext& context, Parsed* out,
                std::string* error);
  bool (*run)(Interpreter& session, const std::string& name, const Parsed& args);
};

// Every command, in the order --help lists them.
const std::vector<Command>& CommandTable();
const Command* FindCommand(const std::string& name);
// The command part of --help, from the table.
std::string CommandHelp();

// The families, in their files.
void AddConnectionCommands(std::vector<Command>& table);
void AddExecutionCommands(std::vector<Command>& table);
void AddBreakpointCommands(std::vector<Command>& table);
void AddMemoryCommands(std::vector<Command>& table);
void AddRegisterCommands(std::vector<Command>& table);

// Shared parse steps.
bool ParseNoArguments(const std::string& name, Words words, const ParseContext& context,
                      Parsed* out, std::string* error);
// Removes "for MS" from the words into out->stopAfterMs (default: the
// context's).
bool TakeStopDelay(Words& words, const ParseContext& context, Parsed* out, std::string* error);
bool ParseLocationWord(const std::string& word, const ParseContext& context, Location* at,
                       std::string* error, CodeUse use = CodeUse::Address);
std::string Lower(std::string text);
std::string Join(const Words& words, size_t from, const char* separator = " ");

} // namespace uvhost
