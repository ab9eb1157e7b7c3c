// Register commands: the registers the IDE shows, one register written, and
// the driver's register view.
#include <cstdio>

#include "Interpreter.h"

namespace uvhost {

namespace {

// Formats value as "0x" and at least `digits` upper-case hex digits, zero-padded: Hex(0x33, 2)
// gives "0x33" and Hex(0x84, 4) gives "0x0084". Any 32-bit value fits the 16-byte buffer.
std::string Hex(uint32_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*X", digits, static_cast<unsigned>(value));
  return text;
}

// One row per register that regs and reg know. A row with a nonzero sfr is read and written as one
// byte of the DATA space at that address. Any other row goes through the driver's register number.
struct RegisterName {
  const char* name;
  uint32_t number; // AG_RegAcc's; 0 with an SFR
  uint8_t sfr;     // B, SP and PSW are read and written as SFRs
};
// This order is the order in which regs prints and fills its JSON. FindRegister searches the table
// by exact lower-case name, so ParseSetRegister lowers the typed word before looking it up.
const RegisterName kRegisters[] = {
    {"r0", 0, 0},
    {"r1", 1, 0},
    {"r2", 2, 0},
    {"r3", 3, 0},
    {"r4", 4, 0},
    {"r5", 5, 0},
    {"r6", 6, 0},
    {"r7", 7, 0},
    {"a", agdi::kRegAcc, 0},
    {"b", 0, 0xF0},
    {"sp", 0, 0x81},
    {"psw", 0, 0xD0},
    {"dptr", agdi::kRegDptr, 0},
    {"pc", agdi::kRegPc, 0},
};

// Linear search with a case-sensitive match. It returns a pointer into the static table, or
// nullptr for a name that is not there.
const RegisterName* FindRegister(const std::string& name) {
  for (const RegisterName& r : kRegisters)
    if (name == r.name)
      return &r;
  return nullptr;
}

// Reads every register in table order and builds the text and the JSON together. The first read
// that fails ends the command, so nothing partial is printed. pc is the last row and is handled
// apart, so the text ends without a trailing blank.
bool RunRegisters(Interpreter& session, const std::string& command, const Parsed&) {
  agdihost::Host& host = session.Host();
  host.ReadRegisters(); // the IDE refreshes all registers before it shows them
  JsonObject json;
  std::string text;
  for (const RegisterName& reg : kRegisters) {
    uint32_t value = 0;
    if (reg.sfr) {
      uint8_t byte = 0;
      agdihost::Outcome read = host.ReadMemory(agdihost::Space::Data, reg.sfr, &byte, 1);
      // The status goes to session.Failed; when it counts as a failure, the driver's result code
      // is put into the message and the command stops there.
      if (session.Failed(command, read.status,
                         "the driver refused the read (" + std::to_string(read.result) + ")"))
        return false;
      value = byte;
    } else if (!host.ReadRegister(reg.number, &value).ok()) {
      return session.Fail(command, std::string("cannot read ") + reg.name);
    }
    std::string name = reg.name;
    if (name == "pc") {
      Location pc{Space::Code, value & 0xFFFFFF}; // the code page above 64 KiB
      // pc is described with its source fields: the tests expect "pc=c:0x0084 (main)". Its JSON
      // value is the offset, not the masked 8-bit form used for the other rows.
      json.Add(name, pc.offset).Append(session.SourceFields(pc));
      text += "pc=" + session.Describe(pc);
      continue;
    }
    if (name == "dptr") {
      // dptr is cut to 16 bits and every other row to 8 bits, so the value stored matches the
      // digits printed. For example, 0x1234 prints "dptr=0x1234 ".
      value &= 0xFFFF;
      text += "dptr=" + Hex(value, 4) + " ";
    } else {
      value &= 0xFF;
      text += name + "=" + Hex(value, 2) + " ";
    }
    json.Add(name, value);
  }
  // The lost-connection notice is checked only after all reads. A loss during any of them then
  // fails the command instead of printing the values read.
  if (host.TakeLostNotice())
    return session.Fail(command, "the connection was lost");
  return session.Ok(command, text, json);
}

// Validates the arity and the name at parse time, so RunSetRegister can rely on FindRegister
// succeeding and on numbers[0] existing. The lower-cased name goes to text and the value to
// numbers.
bool ParseSetRegister(const std::string&, Words words, const ParseContext& context, Parsed* out,
                      std::string* error) {
  if (words.size() != 2) {
    *error = "usage: reg NAME VALUE";
    return false;
  }
  std::string name = Lower(words[0]);
  if (!FindRegister(name)) {
    *error = "unknown register " + words[0];
    return false;
  }
  out->text = name;
  // pc takes a location word, such as a symbol ("reg pc main" in the tests), resolved by
  // ParseLocationWord. Its offset is kept with no range check here.
  if (name == "pc") {
    Location at;
    if (!ParseLocationWord(words[1], context, &at, error))
      return false;
    out->numbers = {at.offset};
    return true;
  }
  auto n = ParseNumber(words[1]);
  // dptr accepts up to 0xFFFF and every other register up to 0xFF. "reg dptr 0x1234" passes, and
  // "reg r3 0x100" is refused.
  uint32_t limit = name == "dptr" ? 0xFFFF : 0xFF;
  if (!n || *n > limit) {
    *error = "value out of range: " + words[1];
    return false;
  }
  out->numbers = {*n};
  return true;
}

// An SFR row is written as one DATA byte and any other row through WriteRegister. The echo uses
// the same digit widths as regs, for example "dptr = 0x1234".
bool RunSetRegister(Interpreter& session, const std::string& command, const Parsed& args) {
  const std::string& name = args.text;
  const RegisterName* reg = FindRegister(name);
  uint32_t value = args.numbers[0];
  if (reg->sfr) {
    // The cast keeps the low byte only. Because the parser already limited SFR values to 0xFF,
    // nothing is lost.
    uint8_t byte = static_cast<uint8_t>(value);
    agdihost::Outcome written =
        session.Host().WriteMemory(agdihost::Space::Data, reg->sfr, &byte, 1);
    if (session.Failed(command, written.status,
                       "the driver refused the write (" + std::to_string(written.result) + ")"))
      return false;
  } else if (session.Failed(command, session.Host().WriteRegister(reg->number, value).status,
                            "the driver refused it")) {
    return false;
  }
  return session.Ok(command, name + " = " + Hex(value, name == "dptr" || name == "pc" ? 4 : 2),
                    JsonObject().Add("register", name).Add("value", value));
}

// Accepts either no words (list the view) or exactly NAME VALUE. The name is not checked here
// because the items are known only to the driver at run time. value keeps the word as typed, for
// the echo "dptr set to 0x4321".
bool ParseRegisterView(const std::string&, Words words, const ParseContext&, Parsed* out,
                       std::string* error) {
  if (words.size() == 2) {
    auto value = ParseNumber(words[1]);
    if (!value) {
      *error = "not a number: " + words[1];
      return false;
    }
    out->text = words[0];
    out->value = words[1];
    out->numbers = {*value};
    return true;
  }
  if (!words.empty()) {
    *error = "usage: regview [NAME VALUE]";
    return false;
  }
  return true;
}

bool RunRegisterView(Interpreter& session, const std::string& command, const Parsed& args) {
  agdihost::Host& host = session.Host();
  if (!host.HasRegisterView())
    return session.Fail(command, "the driver gave no register view");
  // A filled numbers vector marks the NAME VALUE form from the parser.
  if (!args.numbers.empty()) {
    // An empty result means no view item has that name. Otherwise the outcome's status is judged
    // like any other driver write.
    auto written = host.WriteRegisterView(args.text, args.numbers[0]);
    if (!written)
      return session.Fail(command, "no register view item " + args.text);
    if (session.Failed(command, written->status,
                       "the driver refused it (" + std::to_string(written->result) + ")"))
      return false;
    return session.Ok(command, args.text + " set to " + args.value,
                      JsonObject().Add("item", args.text).Add("value", args.numbers[0]));
  }
  // The items are read first and the lost-connection notice is checked afterwards, so a loss
  // during the read fails the command instead of listing items.
  std::vector<agdihost::RegisterItem> items = host.ReadRegisterView();
  if (host.TakeLostNotice())
    return session.Fail(command, "the connection was lost");
  std::string text = std::to_string(items.size()) + " items";
  std::vector<JsonObject> shown;
  for (const agdihost::RegisterItem& item : items) {
    char line[80];
    // The name is left-justified in six columns, as in "  dptr   0x4321". The 80-byte buffer
    // truncates longer names or texts in the text output only; the JSON keeps them whole.
    std::snprintf(line, sizeof line, "\n  %-6s %s%s", item.name.c_str(), item.text.c_str(),
                  item.changed ? "  (changed)" : "");
    text += line;
    shown.push_back(JsonObject()
                        .Add("name", item.name)
                        .Add("text", item.text)
                        .Add("number", static_cast<int64_t>(item.number))
                        .Add("changed", item.changed));
  }
  return session.Ok(command, text, JsonObject().Add("items", shown));
}

} // namespace

// Appends the three register commands to the table. Each one requires Needs::Debug, and the second
// string is the usage that the help text shows.
void AddRegisterCommands(std::vector<Command>& table) {
  table.insert(table.end(), {
                                {"regs", "regs", "r0-r7 a b sp psw dptr pc", Needs::Debug,
                                 ParseNoArguments, RunRegisters},
                                {"reg", "reg NAME VALUE", "set one of them", Needs::Debug,
                                 ParseSetRegister, RunSetRegister},
                                {"regview", "regview [NAME VALUE]",
                                 "the driver's register view (name and text of each item);\n"
                                 "with NAME VALUE, set a register view item",
                                 Needs::Debug, ParseRegisterView, RunRegisterView},
                            });
}

} // namespace uvhost
