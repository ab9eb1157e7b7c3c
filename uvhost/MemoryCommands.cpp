// Memory commands: read and write bytes in every space.
#include <cstdio>

#include "Interpreter.h"

namespace uvhost {

namespace {

// Writes hex pairs separated by single spaces for bytes from..from+count, clipped at the vector's
// end, so the last dump row may be short and an empty range gives an empty string.
std::string HexBytes(const std::vector<uint8_t>& bytes, size_t from, size_t count) {
  std::string text;
  char two[4];
  for (size_t i = from; i < from + count && i < bytes.size(); ++i) {
    std::snprintf(two, sizeof two, "%02x", bytes[i]);
    if (i > from)
      text += " ";
    text += std::string(two);
  }
  return text;
}

bool ParseRead(const std::string& name, Words words, const ParseContext& context, Parsed* out,
               std::string* error) {
  // print and dump share this parser and are told apart by name. dump requires a count, and print
  // defaults to one byte.
  bool dump = name == "dump";
  if (words.empty() || words.size() > 2 || (dump && words.size() != 2)) {
    *error = dump ? "usage: dump LOC N" : "usage: print LOC [N]";
    return false;
  }
  Location at;
  if (!ParseLocationWord(words[0], context, &at, error))
    return false;
  out->at = {at};
  out->numbers = {1};
  if (words.size() == 2) {
    auto n = ParseNumber(words[1]);
    // Zero and counts above 65536 are refused, which bounds the buffer RunRead allocates.
    if (!n || *n == 0 || *n > 0x10000) {
      *error = "the byte count must be 1 to 65536";
      return false;
    }
    out->numbers = {*n};
  }
  return true;
}

bool RunRead(Interpreter& session, const std::string& command, const Parsed& args) {
  const Location& at = args.at[0];
  uint32_t count = args.numbers[0];
  std::vector<uint8_t> bytes(count, 0);
  // The buffer is zero-filled and sized exactly to count, and the driver fills it in place.
  agdihost::Outcome read = session.Host().ReadMemory(at.Tagged(), bytes.data(), count);
  if (session.Failed(command, read.status,
                     "the driver refused the read (" + std::to_string(read.result) + ")"))
    return false;
  JsonObject json;
  json.Add("location", FormatLocation(at)).Append(session.SourceFields(at));
  std::string name = session.Symbols().NameAt(at.space, at.offset);
  if (!name.empty())
    json.Add("symbol", name);
  json.Add("bytes", bytes);
  if (command == "print") {
    std::string text = session.Describe(at) + " = " + HexBytes(bytes, 0, bytes.size());
    // Up to four bytes are also shown as one little-endian number: the bytes 34 12 read as 0x1234
    // and are printed as 4660.
    if (count <= 4) {
      uint32_t value = 0;
      for (uint32_t i = 0; i < count; ++i)
        value |= uint32_t(bytes[i]) << (8 * i);
      json.Add("value", value);
      text += " (" + std::to_string(value) + ")";
    }
    return session.Ok(command, text, json);
  }
  std::string text = session.Describe(at) + ", " + std::to_string(count) + " bytes";
  // Prints one row per 16 bytes, each row starting with its own address. For example, 40 bytes at
  // x:0x0300 give rows at 0x0300, 0x0310 and 0x0320, and the last row holds 8 bytes.
  for (uint32_t line = 0; line < count; line += 16) {
    Location rowAt{at.space, at.offset + line};
    text += "\n  " + FormatLocation(rowAt) + "  " + HexBytes(bytes, line, 16);
  }
  return session.Ok(command, text, json);
}

bool ParseWrite(const std::string&, Words words, const ParseContext& context, Parsed* out,
                std::string* error) {
  if (words.size() < 2) {
    *error = "usage: write LOC BYTE...";
    return false;
  }
  Location at;
  if (!ParseLocationWord(words[0], context, &at, error))
    return false;
  out->at = {at};
  for (size_t i = 1; i < words.size(); ++i) {
    auto b = ParseNumber(words[i]);
    // Each value must fit a byte, so 0x100 or 256 is refused before anything is written.
    if (!b || *b > 0xFF) {
      *error = "not a byte: " + words[i];
      return false;
    }
    out->bytes.push_back(static_cast<uint8_t>(*b));
  }
  return true;
}

bool RunWrite(Interpreter& session, const std::string& command, const Parsed& args) {
  const Location& at = args.at[0];
  // All bytes go to the driver in one call at the parsed location.
  agdihost::Outcome written = session.Host().WriteMemory(at.Tagged(), args.bytes.data(),
                                                         static_cast<uint32_t>(args.bytes.size()));
  if (session.Failed(command, written.status,
                     "the driver refused the write (" + std::to_string(written.result) + ")"))
    return false;
  return session.Ok(command,
                    std::to_string(args.bytes.size()) + " byte(s) at " + session.Describe(at),
                    JsonObject()
                        .Add("location", FormatLocation(at))
                        .Append(session.SourceFields(at))
                        .Add("bytes", args.bytes));
}

} // namespace

void AddMemoryCommands(std::vector<Command>& table) {
  // All three commands need a debug connection, so CheckNeeds refuses them after a plain start.
  table.insert(
      table.end(),
      {
          {"print", "print LOC [N]", "read N bytes (default 1)", Needs::Debug, ParseRead, RunRead},
          {"dump", "dump LOC N", "read N bytes, 16 to a line", Needs::Debug, ParseRead, RunRead},
          {"write", "write LOC BYTE...", "write bytes", Needs::Debug, ParseWrite, RunWrite},
      });
}

} // namespace uvhost
