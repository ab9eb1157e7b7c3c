/*
 * Builds uvhost's command table once, by calling each family's adder in a fixed order. It looks up
 * commands by name and lays out the --help text from the table. It also holds the parse steps the
 * families share. The table order decides both the --help listing and which entry FindCommand
 * finds first.
 */
#include "Commands.h"

#include <algorithm>
#include <cctype>

namespace uvhost {

const std::vector<Command>& CommandTable() {
  // The function-local static is built on the first call only. C++ makes that initialisation
  // thread-safe, and later calls return the same vector.
  static const std::vector<Command> table = [] {
    std::vector<Command> all;
    AddConnectionCommands(all);
    AddExecutionCommands(all);
    AddBreakpointCommands(all);
    AddMemoryCommands(all);
    AddRegisterCommands(all);
    return all;
  }();
  return table;
}

const Command* FindCommand(const std::string& name) {
  // The match is exact and case-sensitive, and with duplicate names the earliest entry in the
  // table wins.
  for (const Command& command : CommandTable())
    if (name == command.name)
      return &command;
  return nullptr;
}

std::string CommandHelp() {
  constexpr size_t kColumn = 25; // where the help text starts
  std::string text =
      "Commands (one per argument, per script line or per line of standard input):\n";
  for (const Command& command : CommandTable()) {
    std::string line = std::string("  ") + command.usage;
    // The +1 keeps at least one space before the help. For example, "  break LOC [count N] [do
    // TEXT]" is 31 characters, so its help moves to the next line, indented 25 spaces; a shorter
    // usage is padded out to column 25.
    if (line.size() + 1 > kColumn)
      line += "\n" + std::string(kColumn, ' ');
    else
      line.append(kColumn - line.size(), ' ');
    std::string help = command.help;
    // Each help line after the first gets 25 spaces. The search then skips the inserted spaces and
    // the newline (kColumn + 1) so it does not find the same '\n' again.
    for (size_t at = 0; (at = help.find('\n', at)) != std::string::npos; at += kColumn + 1)
      help.insert(at + 1, std::string(kColumn, ' '));
    text += line + help + "\n";
  }
  text += "Locations: c:0x100 (code), x:0x300 (xdata), d:0x30 and SFRs d:0x80-d:0xFF, i:0x80\n"
          "(idata), p:0x10 (pdata), e:0x20 (eeprom), or a symbol of the map: main, x:counter,\n"
          "buffer+2. Bare numbers are code addresses. Breakpoints are numbered from 1.\n"
          "With the program's .cdb beside it (sdcc --debug): a source line, app.c:4 (a line\n"
          "without code means the next one with code), and a C function, add: break, go,\n"
          "enable, disable and delete take its body after the prologue, the other commands\n"
          "and add+N its first instruction. Code is then shown as c:0x0076 (add+6, app.c:4).\n";
  return text;
}

// --- Shared parse steps ----------------------------------------------------------------------

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string Join(const Words& words, size_t from, const char* separator) {
  std::string text;
  for (size_t i = from; i < words.size(); ++i) {
    if (i > from)
      text += separator;
    text += words[i];
  }
  return text;
}

bool ParseNoArguments(const std::string&, Words words, const ParseContext&, Parsed*,
                      std::string* error) {
  if (words.empty())
    return true;
  *error = "takes no arguments";
  return false;
}

bool TakeStopDelay(Words& words, const ParseContext& context, Parsed* out, std::string* error) {
  // The context's default applies unless a "for" appears. Only the first "for" is taken, and it is
  // removed along with its number so later parsing never sees them. For example, "main for 500"
  // leaves the words ["main"] and 500 ms. A trailing "for" or "for 0" is an error.
  out->stopAfterMs = context.defaultStopAfterMs;
  for (size_t i = 0; i < words.size(); ++i) {
    if (Lower(words[i]) != "for")
      continue;
    auto ms = i + 1 < words.size() ? ParseNumber(words[i + 1]) : std::nullopt;
    if (!ms || *ms == 0) {
      *error = "\"for\" needs a time in milliseconds";
      return false;
    }
    out->stopAfterMs = *ms;
    words.erase(words.begin() + static_cast<long>(i), words.begin() + static_cast<long>(i) + 2);
    return true;
  }
  return true;
}

bool ParseLocationWord(const std::string& word, const ParseContext& context, Location* at,
                       std::string* error, CodeUse use) {
  // Bare words default to the code space.
  auto parsed = ParseLocation(word, context.symbols, Space::Code, error, context.debug, use);
  if (!parsed)
    return false;
  *at = *parsed;
  return true;
}

} // namespace uvhost
