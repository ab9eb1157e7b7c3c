/*
 * Runs the command language. Execute splits a line into words, finds the command by its
 * lower-cased first word and lets the command's parse function fill a Parsed record. It then
 * checks the connection state the command needs, and only then calls its run function. Every
 * result goes out through Ok or Fail as one text line and one JSON object, and command code uses
 * Failed to turn a driver status into a failure. Load replaces the program, symbols and debug
 * information that the parsers, Describe and SourceFields read.
 */
#include "Interpreter.h"

#include "AddressNames.h"
#include "platform/FilePath.h"

namespace uvhost {

// Quotes only group and may open or close anywhere in a word: a"b c"d yields the single word ab
// cd, and "" yields one empty word. Blanks outside quotes end a word, so runs of blanks give no
// empty words.
std::vector<std::string> SplitWords(const std::string& line, std::string* error) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false, quoted = false;
  for (char c : line) {
    if (quoted) {
      if (c == '"')
        quoted = false;
      else
        word += c;
    } else if (c == '"') {
      quoted = inWord = true;
    } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      if (inWord)
        words.push_back(word);
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  // An open quote fails the whole line with no words, instead of taking its tail as a word.
  if (quoted) {
    *error = "unclosed quote";
    return {};
  }
  if (inWord)
    words.push_back(word);
  return words;
}

bool Interpreter::Execute(const std::string& line) {
  std::string error;
  Words words = SplitWords(line, &error);
  if (!error.empty())
    return Fail("command", error);
  // Only a first word starting with '#' makes a comment; a '#' anywhere later is an ordinary
  // character.
  if (words.empty() || words[0][0] == '#')
    return true;
  // Command names match case-insensitively, and the name is removed so the parser sees only the
  // arguments.
  std::string name = Lower(words[0]);
  words.erase(words.begin());
  const Command* command = FindCommand(name);
  if (!command)
    return Fail(name, "unknown command (uvhost --help lists them)");
  Parsed args;
  // The table's requirement is copied into args before parsing, so a parser may change it for the
  // arguments it saw before CheckNeeds reads it.
  args.needs = command->needs;
  ParseContext context{symbols_, stopAfterMs_, Debug()};
  if (!command->parse(name, std::move(words), context, &args, &error))
    return Fail(name, error);
  // CheckNeeds has already printed the failure, so its false is returned as is.
  if (!CheckNeeds(name, args.needs))
    return false;
  return command->run(*this, name, args);
}

bool Interpreter::CheckNeeds(const std::string& command, Needs needs) {
  switch (needs) {
  case Needs::Nothing:
    return true;
  case Needs::Connection:
    // Fail always returns false, so this is true only when the host is started.
    return host_.Started() || Fail(command, "not connected (start or start-debug first)");
  case Needs::Debug:
    if (!host_.Started())
      return Fail(command, "not connected (start-debug first)");
    return host_.Debugging() || Fail(command, "not in debug mode (connected with start)");
  }
  return true;
}

// --- Results ---------------------------------------------------------------------------------

bool Interpreter::Ok(const std::string& command, const std::string& text, JsonObject json) {
  JsonObject object;
  object.Add("command", command).Add("ok", true).Append(json);
  output_.Emit(command + ": " + text, object);
  return true;
}

bool Interpreter::Fail(const std::string& command, const std::string& why, JsonObject json) {
  JsonObject object;
  object.Add("command", command).Add("ok", false).Add("error", why).Append(json);
  output_.Emit(command + ": error: " + why, object);
  return false;
}

bool Interpreter::Failed(const std::string& command, agdihost::Status status,
                         const std::string& refused, JsonObject json) {
  switch (status) {
  case agdihost::Status::Ok:
  // Deferred counts as not failed, like Ok: nothing is printed and the caller goes on.
  case agdihost::Status::Deferred:
    return false;
  case agdihost::Status::Lost:
    Fail(command, "the connection was lost", json);
    return true;
  case agdihost::Status::Refused:
    Fail(command, refused, json);
    return true;
  }
  return false;
}

std::string Interpreter::Describe(const Location& location) const {
  return DescribeLocation(location, symbols_, Debug());
}

JsonObject Interpreter::SourceFields(const Location& location) const {
  return uvhost::SourceFields(location, Debug());
}

// --- Program ---------------------------------------------------------------------------------

bool Interpreter::Load(const std::string& source, const std::string& mapPath) {
  ProgramFile program;
  std::string why;
  if (!LoadProgramFile(source, &program, &why))
    return Fail("load", why);
  // A mapPath given by the caller wins over the map found beside the program; with neither, the
  // symbol table stays empty.
  std::string map = mapPath.empty() ? program.mapPath : mapPath;
  SymbolTable symbols;
  if (!map.empty() && !symbols.LoadMap(map))
    return Fail("load", "cannot read the map file " + map);
  std::optional<debuginfo::DebugInfo> debug;
  if (!program.cdbPath.empty()) {
    debuginfo::LoadResult read = debuginfo::LoadCdbFile(platform::PathFromAnsi(program.cdbPath));
    if (!read.ok)
      return Fail("load", "cannot read the debug information " + read.error);
    debug = std::move(read.info);
  }
  // Everything is read into locals first, so any failure above leaves the previous program,
  // symbols and debug information in place. Only here are all three replaced together, and the new
  // segments handed to the host.
  program_ = std::move(program);
  symbols_ = std::move(symbols);
  debug_ = std::move(debug);
  host_.SetProgram(program_.segments);
  JsonObject json;
  json.Add("file", program_.path)
      .Add("segments", static_cast<int64_t>(program_.segments.size()))
      .Add("bytes", static_cast<int64_t>(program_.ByteCount()))
      .Add("symbols", static_cast<int64_t>(symbols_.Size()));
  std::string functions;
  if (debug_) {
    json.Add("debugInfo", program_.cdbPath)
        .Add("functions", static_cast<int64_t>(debug_->Functions().size()));
    functions =
        ", " + std::to_string(debug_->Functions().size()) + " C function(s) from " + program_.cdbPath;
  }
  // For example, 2 segments of 300 bytes with a map of 40 symbols prints "load: app.hex: 2
  // segment(s), 300 bytes, 40 symbols". The symbol part appears only when a map was named or
  // found.
  return Ok("load",
            program_.path + ": " + std::to_string(program_.segments.size()) + " segment(s), " +
                std::to_string(program_.ByteCount()) + " bytes" +
                (map.empty() ? "" : ", " + std::to_string(symbols_.Size()) + " symbols") +
                functions,
            json);
}

} // namespace uvhost
