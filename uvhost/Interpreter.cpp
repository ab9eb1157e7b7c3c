#include "Interpreter.h"

#include "flashdialog/FlashDownloadOptions.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

namespace uvhost {

namespace {

std::string Hex(uint32_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*X", digits, static_cast<unsigned>(value));
  return text;
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string Join(const std::vector<std::string>& words, size_t from, const char* separator = " ") {
  std::string text;
  for (size_t i = from; i < words.size(); ++i) {
    if (i > from)
      text += separator;
    text += words[i];
  }
  return text;
}

std::string JsonBytes(const std::vector<uint8_t>& bytes) {
  std::string text = "[";
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i)
      text += ",";
    text += std::to_string(bytes[i]);
  }
  return text + "]";
}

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

// A plain decimal number names a breakpoint by its number.
bool IsBreakpointNumber(const std::string& word) {
  return !word.empty() && word.size() < 7 &&
         std::all_of(word.begin(), word.end(), [](unsigned char c) { return std::isdigit(c); });
}

struct RegisterName {
  const char* name;
  uint32_t number; // AG_RegAcc's; 0 with an SFR
  uint8_t sfr;     // B, SP and PSW are read and written as SFRs
};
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

} // namespace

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
  if (quoted) {
    *error = "unclosed quote";
    return {};
  }
  if (inWord)
    words.push_back(word);
  return words;
}

const char* Interpreter::CommandHelp() {
  return R"(Commands (one per argument, per script line or per line of standard input):
  load FILE[@ADDR]       program to download: Intel HEX (.hex .ihx), or a raw
                         binary placed at ADDR (default 0); reads FILE.map for symbols
  start                  connect for a download only
  start-debug            connect and enter debug mode
  download               program the loaded image into the flash
  reset                  reset the target
  update-flash           the driver's menu entry "Update Flash"
  menu [ENTRY]           list the driver's menu, or call an entry
  end                    end the connection
  setup                  the driver's "Flash Download" settings dialog (Windows)
  options                the Flash Download settings, as the dialog shows them
  option NAME VALUE      change one (e.g. option Verify false, option VDD 3.3V);
                         stored in Vantor/DebugSettings.ini as the dialog's OK does
  eeprom-tool            start the EEPROM writer tool (Windows)
  go [LOC] [for MS]      run until a breakpoint, or until LOC; with "for MS" a
                         second thread sends the stop request after MS ms
  step [N] [for MS]      execute N instructions (default 1)
  stop                   send the stop request now
  break LOC [count N] [do TEXT]
                         address breakpoint: stop at the Nth pass; with "do" the
                         command text is printed at each hit instead of stopping
  enable|disable|delete NUMBER|LOC|all
  breaks                 list the breakpoints and their state in the driver
  print LOC [N]          read N bytes (default 1)
  dump LOC N             read N bytes, 16 to a line
  write LOC BYTE...      write bytes
  regs                   r0-r7 a b sp psw dptr pc
  reg NAME VALUE         set one of them
  regview                the driver's register view (name and text of each item)
  regview NAME VALUE     set a register view item
  wait MS                pause
Locations: c:0x100 (code), x:0x300 (xdata), d:0x30 and SFRs d:0x80-d:0xFF, i:0x80
(idata), p:0x10 (pdata), e:0x20 (eeprom), or a symbol of the map: main, x:counter,
buffer+2. Bare numbers are code addresses. Breakpoints are numbered from 1.
)";
}

bool Interpreter::Execute(const std::string& line) {
  std::string error;
  Words words = SplitWords(line, &error);
  if (!error.empty())
    return Fail("command", error);
  if (words.empty() || words[0][0] == '#')
    return true;
  std::string command = Lower(words[0]);
  words.erase(words.begin());
  return Dispatch(command, words);
}

// The dialog's options without its window: on systems without the IDE's
// desktop this is how a user sets the download options.
bool Interpreter::ShowOptions(const std::string& command) {
  DriverConfig config = GlobalDriverConfig();
  std::string text;
  std::string json = "[";
  for (const auto& option : flashdialog::ShowFlashDownloadOptions(config)) {
    text += "\n  " + option.name + " = " + (option.value.empty() ? "-" : option.value);
    if (!option.choices.empty())
      text += "  (" + Join(option.choices, 0, "|") + ")";
    if (!option.changeable)
      text += "  [fixed]";
    JsonObject item;
    item.Add("name", option.name).Add("label", option.label).Add("value", option.value);
    item.Add("changeable", option.changeable);
    if (json.size() > 1)
      json += ',';
    json += item.Text();
  }
  json += "]";
  return Ok(command, "Flash Download settings:" + text, JsonObject().AddRaw("options", json));
}

bool Interpreter::ChangeOption(const std::string& command, const std::string& name,
                               const std::string& value) {
  DriverConfig config = GlobalDriverConfig();
  auto change = flashdialog::ChangeFlashDownloadOption(config, name, value);
  if (change != flashdialog::OptionChange::Done)
    return Fail(command, flashdialog::DescribeOptionChange(change));
  return Ok(command, name + " = " + value, JsonObject().Add("name", name).Add("value", value));
}

bool Interpreter::Dispatch(const std::string& command, const Words& args) {
  auto noArgs = [&] { return args.empty() || Fail(command, "takes no arguments"); };
  if (command == "load") {
    if (args.size() != 1)
      return Fail(command, "usage: load FILE[@ADDR]");
    return Load(args[0]);
  }
  if (command == "start")
    return noArgs() && Start(command, false);
  if (command == "start-debug")
    return noArgs() && Start(command, true);
  if (command == "download")
    return noArgs() && Download(command);
  if (command == "reset")
    return noArgs() && Reset(command);
  if (command == "end")
    return noArgs() && End(command);
  if (command == "update-flash")
    return noArgs() && Menu(command, "Update Flash");
  if (command == "menu")
    return Menu(command, Join(args, 0));
  if (command == "eeprom-tool" || command == "setup") {
    if (!noArgs())
      return false;
    // The IDE's capability calls: 110 starts the EEPROM writer, 1 runs the
    // Flash Download dialog; both block until the window is gone.
    auto result = host_.Capability(command == "setup" ? 1 : 110);
    if (!result)
      return Fail(command, "the driver does not export DllUv3Cap");
    return Ok(command, "done", JsonObject().Add("result", *result));
  }
  if (command == "options")
    return noArgs() && ShowOptions(command);
  if (command == "option") {
    if (args.size() != 2)
      return Fail(command, "usage: option NAME VALUE");
    return ChangeOption(command, args[0], args[1]);
  }
  if (command == "go")
    return Go(command, args);
  if (command == "step")
    return Step(command, args);
  if (command == "stop")
    return noArgs() && Stop(command);
  if (command == "break")
    return Break(command, args);
  if (command == "enable" || command == "disable" || command == "delete")
    return Toggle(command, args);
  if (command == "breaks")
    return noArgs() && ListBreakpoints(command);
  if (command == "print")
    return Print(command, args, false);
  if (command == "dump")
    return Print(command, args, true);
  if (command == "write")
    return Write(command, args);
  if (command == "regs")
    return noArgs() && Registers(command);
  if (command == "reg")
    return SetRegister(command, args);
  if (command == "regview")
    return RegisterView(command, args);
  if (command == "wait") {
    auto ms = args.size() == 1 ? ParseNumber(args[0]) : std::nullopt;
    if (!ms)
      return Fail(command, "usage: wait MS");
    std::this_thread::sleep_for(std::chrono::milliseconds(*ms));
    return Ok(command, "waited " + std::to_string(*ms) + " ms");
  }
  if (command == "help") {
    output_.Emit(CommandHelp(),
                 JsonObject().Add("command", command).Add("ok", true).Add("help", CommandHelp()));
    return true;
  }
  return Fail(command, "unknown command (uvhost --help lists them)");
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

bool Interpreter::NeedConnection(const std::string& command) {
  return host_.Started() || Fail(command, "not connected (start or start-debug first)");
}

bool Interpreter::NeedDebug(const std::string& command) {
  if (!host_.Started())
    return Fail(command, "not connected (start-debug first)");
  return host_.Debugging() || Fail(command, "not in debug mode (connected with start)");
}

bool Interpreter::ResolveLocation(const std::string& command, const std::string& text,
                                  Space fallback, Location* location) {
  std::string why;
  auto parsed = ParseLocation(text, symbols_, fallback, &why);
  if (!parsed)
    return Fail(command, why);
  *location = *parsed;
  return true;
}

std::string Interpreter::Describe(const Location& location) const {
  std::string name = symbols_.NameAt(location.space, location.offset);
  return FormatLocation(location) + (name.empty() ? "" : " (" + name + ")");
}

bool Interpreter::TakeStopDelay(Words& args, uint32_t* delayMs, const std::string& command) {
  for (size_t i = 0; i < args.size(); ++i) {
    if (Lower(args[i]) != "for")
      continue;
    auto ms = i + 1 < args.size() ? ParseNumber(args[i + 1]) : std::nullopt;
    if (!ms || *ms == 0)
      return Fail(command, "\"for\" needs a time in milliseconds");
    *delayMs = *ms;
    args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i) + 2);
    return true;
  }
  return true;
}

// --- Program ---------------------------------------------------------------------------------

bool Interpreter::Load(const std::string& source, const std::string& mapPath) {
  ProgramFile program;
  std::string why;
  if (!LoadProgramFile(source, &program, &why))
    return Fail("load", why);
  std::string map = mapPath.empty() ? program.mapPath : mapPath;
  SymbolTable symbols;
  if (!map.empty() && !symbols.LoadMap(map))
    return Fail("load", "cannot read the map file " + map);
  program_ = std::move(program);
  symbols_ = std::move(symbols);
  host_.SetProgram(program_.segments);
  JsonObject json;
  json.Add("file", program_.path)
      .Add("segments", static_cast<int64_t>(program_.segments.size()))
      .Add("bytes", static_cast<int64_t>(program_.ByteCount()))
      .Add("symbols", static_cast<int64_t>(symbols_.Size()));
  return Ok("load",
            program_.path + ": " + std::to_string(program_.segments.size()) + " segment(s), " +
                std::to_string(program_.ByteCount()) + " bytes" +
                (map.empty() ? "" : ", " + std::to_string(symbols_.Size()) + " symbols"),
            json);
}

// --- Connection --------------------------------------------------------------------------------

bool Interpreter::Start(const std::string& command, bool debug) {
  if (host_.Started())
    return Fail(command, "already connected (end first)");
  uint32_t result = host_.Start(debug);
  bool lost = host_.TakeLostNotice();
  JsonObject json;
  json.Add("result", result);
  if (result != 0)
    return Fail(command, "the driver did not start (" + std::to_string(result) + ")", json);
  if (lost)
    return Fail(command, "the connection was lost", json);
  return Ok(command, debug ? "connected, debug mode" : "connected", json);
}

bool Interpreter::Download(const std::string& command) {
  if (!NeedConnection(command))
    return false;
  uint32_t result = host_.Download();
  bool lost = host_.TakeLostNotice();
  JsonObject json;
  json.Add("result", result);
  if (result != 0)
    return Fail(command, "the download failed (" + std::to_string(result) + ")", json);
  if (lost)
    return Fail(command, "the connection was lost", json);
  return Ok(command, "done", json);
}

bool Interpreter::Reset(const std::string& command) {
  if (!NeedConnection(command))
    return false;
  host_.Reset();
  if (host_.TakeLostNotice())
    return Fail(command, "the connection was lost");
  return Ok(command, "done");
}

bool Interpreter::End(const std::string& command) {
  if (!host_.Started())
    return Fail(command, "not connected");
  host_.End();
  host_.TakeLostNotice(); // the end releases everything; no notice is expected
  return Ok(command, "connection ended");
}

bool Interpreter::Menu(const std::string& command, const std::string& entry) {
  if (entry.empty()) {
    std::string list, json = "[";
    for (const std::string& e : host_.MenuEntries()) {
      if (!list.empty())
        list += ", ";
      list += "\"" + e + "\"";
      if (json.size() > 1)
        json += ",";
      json += JsonObject::Quote(e);
    }
    return Ok(command, list.empty() ? "no entries" : list,
              JsonObject().AddRaw("entries", json + "]"));
  }
  if (!NeedConnection(command))
    return false;
  std::string why;
  if (!host_.CallMenu(entry, &why))
    return Fail(command, why);
  if (host_.TakeLostNotice())
    return Fail(command, "the connection was lost");
  return Ok(command, "\"" + entry + "\" done", JsonObject().Add("entry", entry));
}

// --- Execution -------------------------------------------------------------------------------

bool Interpreter::Go(const std::string& command, Words args) {
  uint32_t delay = stopAfterMs_;
  if (!TakeStopDelay(args, &delay, command))
    return false;
  if (args.size() > 1)
    return Fail(command, "usage: go [LOC] [for MS]");
  std::optional<uint32_t> until;
  if (args.size() == 1) {
    Location target;
    if (!ResolveLocation(command, args[0], Space::Code, &target))
      return false;
    until = target.Tagged();
  }
  if (!NeedDebug(command))
    return false;

  auto began = std::chrono::steady_clock::now();
  bool resumed = false;
  for (;;) {
    // A run resumed after a counted or command breakpoint gets what is
    // left of the time limit.
    uint32_t remainingMs = 0;
    if (delay) {
      auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::steady_clock::now() - began)
                       .count();
      if (spent >= delay && resumed) {
        Location pc{Space::Code, host_.CurrentPc() & 0xFFFF};
        JsonObject json;
        json.Add("pc", pc.offset).Add("location", FormatLocation(pc)).Add("reason", "time");
        return Ok(command, "stopped at " + Describe(pc) + ", time limit", json);
      }
      remainingMs = spent >= delay ? 1 : delay - static_cast<uint32_t>(spent);
    }
    resumed = true;
    RunOutcome run = host_.Run(until ? agdi::kGoUntil : agdi::kGoRun, 0, until, remainingMs);
    Location pc{Space::Code, run.pc & 0xFFFF};
    JsonObject json;
    json.Add("pc", pc.offset).Add("location", FormatLocation(pc));
    std::string name = symbols_.NameAt(Space::Code, pc.offset);
    if (!name.empty())
      json.Add("symbol", name);
    if (run.lost)
      return Fail(command, "the connection was lost", json);
    if (run.stopSent) {
      if (run.stopResult != 1)
        return Fail(command, "the stop request failed", json);
      json.Add("reason", "stop");
      return Ok(command, "stopped at " + Describe(pc) + " by the stop request", json);
    }
    if (until) {
      bool reached = (*until & 0xFFFF) == pc.offset;
      json.Add("reason", reached ? "reached" : "stopped");
      return Ok(command, (reached ? "reached " : "stopped at ") + Describe(pc), json);
    }
    Breakpoint* bp = host_.Breakpoints().EnabledAt(run.pc);
    if (!bp) {
      json.Add("reason", "stopped");
      return Ok(command, "stopped at " + Describe(pc), json);
    }
    // The IDE's hit rules, as the driver applies them when it steps:
    // count passes down to 1; at 1 a command text is run instead of stopping.
    if (bp->Remaining() > 1) {
      bp->SetRemaining(bp->Remaining() - 1);
      continue;
    }
    if (!bp->command.empty()) {
      output_.Emit(
          "Breakpoint command: " + bp->command,
          JsonObject().Add("event", "command").Add("text", bp->command).Add("from", "host"));
      continue;
    }
    json.Add("reason", "breakpoint").Add("breakpoint", bp->id);
    return Ok(command, "stopped at " + Describe(pc) + ", breakpoint " + std::to_string(bp->id),
              json);
  }
}

bool Interpreter::Step(const std::string& command, Words args) {
  uint32_t delay = stopAfterMs_;
  if (!TakeStopDelay(args, &delay, command))
    return false;
  uint32_t count = 1;
  if (args.size() > 1)
    return Fail(command, "usage: step [N] [for MS]");
  if (args.size() == 1) {
    auto n = ParseNumber(args[0]);
    if (!n)
      return Fail(command, "usage: step [N] [for MS]");
    count = *n;
  }
  if (!NeedDebug(command))
    return false;
  RunOutcome run = host_.Run(agdi::kGoStep, count, std::nullopt, delay);
  Location pc{Space::Code, run.pc & 0xFFFF};
  JsonObject json;
  json.Add("count", count).Add("pc", pc.offset).Add("location", FormatLocation(pc));
  if (run.lost)
    return Fail(command, "the connection was lost", json);
  if (run.stopSent && run.stopResult != 1)
    return Fail(command, "the stop request failed", json);
  json.Add("reason", run.stopSent ? "stop" : "done");
  return Ok(command,
            (run.stopSent ? "stopped by the stop request at " : "pc ") + Describe(pc) +
                (run.stopSent ? "" : " after " + std::to_string(count) + " instruction(s)"),
            json);
}

bool Interpreter::Stop(const std::string& command) {
  if (!NeedConnection(command))
    return false;
  uint32_t result = host_.Stop();
  bool lost = host_.TakeLostNotice();
  JsonObject json;
  json.Add("result", result);
  if (lost)
    return Fail(command, "the connection was lost", json);
  if (result != 1)
    return Fail(command, "the stop request failed (" + std::to_string(result) + ")", json);
  return Ok(command, "stopped", json);
}

// --- Breakpoints -----------------------------------------------------------------------------

bool Interpreter::Break(const std::string& command, const Words& args) {
  if (args.empty())
    return Fail(command, "usage: break LOC [count N] [do TEXT]");
  Location at;
  if (!ResolveLocation(command, args[0], Space::Code, &at))
    return false;
  if (at.space != Space::Code)
    return Fail(command, "breakpoints are code addresses");
  uint32_t count = 1;
  std::string text;
  for (size_t i = 1; i < args.size(); ++i) {
    std::string word = Lower(args[i]);
    if (word == "count" && i + 1 < args.size()) {
      auto n = ParseNumber(args[++i]);
      if (!n || *n == 0)
        return Fail(command, "count needs a number from 1");
      count = *n;
    } else if (word == "do" && i + 1 < args.size()) {
      text = Join(args, i + 1);
      break;
    } else {
      return Fail(command, "usage: break LOC [count N] [do TEXT]");
    }
  }
  if (!NeedDebug(command))
    return false;
  Breakpoint& bp = host_.Breakpoints().Add(at.Tagged(), count, text);
  void* answer = host_.BreakFunc(1, bp);
  bool lost = host_.TakeLostNotice();
  if (!answer || lost) {
    host_.Breakpoints().Remove(bp.id);
    return Fail(command, lost ? "the connection was lost" : "the driver refused it");
  }
  JsonObject json;
  json.Add("breakpoint", bp.id).Add("location", FormatLocation(at)).Add("count", count);
  if (!text.empty())
    json.Add("do", text);
  return Ok(command,
            std::to_string(bp.id) + " at " + Describe(at) +
                (count > 1 ? ", count " + std::to_string(count) : "") +
                (text.empty() ? "" : ", do \"" + text + "\""),
            json);
}

bool Interpreter::Toggle(const std::string& command, const Words& args) {
  if (args.size() != 1)
    return Fail(command, "usage: " + command + " NUMBER|LOC|all");
  if (!NeedDebug(command))
    return false;
  BreakpointList& list = host_.Breakpoints();
  std::vector<Breakpoint*> chosen;
  bool all = Lower(args[0]) == "all";
  if (all) {
    chosen = list.All();
  } else if (IsBreakpointNumber(args[0])) {
    if (Breakpoint* bp = list.Find(std::stoi(args[0])))
      chosen.push_back(bp);
  } else {
    Location at;
    if (!ResolveLocation(command, args[0], Space::Code, &at))
      return false;
    for (Breakpoint* bp : list.All())
      if ((bp->address & 0xFFFFFF) == (at.Tagged() & 0xFFFFFF))
        chosen.push_back(bp);
  }
  if (chosen.empty() && !all)
    return Fail(command, "no breakpoint " + args[0]);

  if (all && command == "delete") {
    host_.BpInfo(6, 0); // every attribute of the list cleared at once
    list.Clear();
  } else if (all && command == "disable") {
    host_.BpInfo(5, 0); // counts the enabled ones and marks them disabled
    for (Breakpoint* bp : chosen)
      list.SetEnabled(*bp, false);
  } else {
    for (Breakpoint* bp : chosen) {
      if (command == "delete") {
        host_.BreakFunc(2, *bp);
        list.Remove(bp->id);
      } else {
        list.SetEnabled(*bp, command == "enable");
        host_.BreakFunc(4, *bp);
      }
    }
  }
  if (host_.TakeLostNotice())
    return Fail(command, "the connection was lost");
  return Ok(command, std::to_string(chosen.size()) + " breakpoint(s)",
            JsonObject().Add("breakpoints", static_cast<int64_t>(chosen.size())));
}

bool Interpreter::ListBreakpoints(const std::string& command) {
  std::string text, json = "[";
  for (Breakpoint* bp : host_.Breakpoints().All()) {
    Location at{Space::Code, bp->address & 0xFFFFFF};
    // The driver's view of the address: 0x0008 enabled, 0x0040 disabled.
    uint32_t state = host_.Started() ? host_.BpInfo(1, bp->address) : 0;
    char word[12];
    std::snprintf(word, sizeof word, "0x%04X", static_cast<unsigned>(state));
    text += "\n  " + std::to_string(bp->id) + "  " + Describe(at) +
            (bp->enabled ? "  enabled" : "  disabled") + "  count " +
            std::to_string(bp->Remaining()) + "/" + std::to_string(bp->count) + "  driver " + word +
            (bp->command.empty() ? "" : "  do \"" + bp->command + "\"");
    JsonObject item;
    item.Add("breakpoint", bp->id)
        .Add("location", FormatLocation(at))
        .Add("enabled", bp->enabled)
        .Add("count", bp->count)
        .Add("remaining", bp->Remaining())
        .Add("driver", state);
    if (!bp->command.empty())
      item.Add("do", bp->command);
    if (json.size() > 1)
      json += ",";
    json += item.Text();
  }
  host_.TakeLostNotice();
  size_t n = host_.Breakpoints().All().size();
  return Ok(command, std::to_string(n) + " breakpoint(s)" + text,
            JsonObject().AddRaw("breakpoints", json + "]"));
}

// --- Memory ----------------------------------------------------------------------------------

bool Interpreter::ReadBytes(uint32_t tagged, std::vector<uint8_t>* bytes, std::string* why) {
  uint32_t status = 0;
  uint32_t result =
      host_.MemAcc(1, tagged, bytes->data(), static_cast<uint32_t>(bytes->size()), &status);
  if (host_.TakeLostNotice()) {
    *why = "the connection was lost";
    return false;
  }
  if (result != 0) {
    *why = "the driver refused the read (" + std::to_string(result) + ")";
    return false;
  }
  return true;
}

bool Interpreter::WriteBytes(uint32_t tagged, std::vector<uint8_t> bytes, std::string* why) {
  uint32_t status = 0;
  uint32_t result =
      host_.MemAcc(2, tagged, bytes.data(), static_cast<uint32_t>(bytes.size()), &status);
  if (host_.TakeLostNotice()) {
    *why = "the connection was lost";
    return false;
  }
  if (result != 0) {
    *why = "the driver refused the write (" + std::to_string(result) + ")";
    return false;
  }
  return true;
}

bool Interpreter::Print(const std::string& command, const Words& args, bool dump) {
  if (args.empty() || args.size() > 2 || (dump && args.size() != 2))
    return Fail(command, dump ? "usage: dump LOC N" : "usage: print LOC [N]");
  Location at;
  if (!ResolveLocation(command, args[0], Space::Code, &at))
    return false;
  uint32_t count = 1;
  if (args.size() == 2) {
    auto n = ParseNumber(args[1]);
    if (!n || *n == 0 || *n > 0x10000)
      return Fail(command, "the byte count must be 1 to 65536");
    count = *n;
  }
  if (!NeedDebug(command))
    return false;
  std::vector<uint8_t> bytes(count, 0);
  std::string why;
  if (!ReadBytes(at.Tagged(), &bytes, &why))
    return Fail(command, why);
  JsonObject json;
  json.Add("location", FormatLocation(at));
  std::string name = symbols_.NameAt(at.space, at.offset);
  if (!name.empty())
    json.Add("symbol", name);
  json.AddRaw("bytes", JsonBytes(bytes));
  if (!dump) {
    std::string text = Describe(at) + " = " + HexBytes(bytes, 0, bytes.size());
    if (count <= 4) {
      uint32_t value = 0;
      for (uint32_t i = 0; i < count; ++i)
        value |= uint32_t(bytes[i]) << (8 * i);
      json.Add("value", value);
      text += " (" + std::to_string(value) + ")";
    }
    return Ok(command, text, json);
  }
  std::string text = Describe(at) + ", " + std::to_string(count) + " bytes";
  for (uint32_t line = 0; line < count; line += 16) {
    Location rowAt{at.space, at.offset + line};
    text += "\n  " + FormatLocation(rowAt) + "  " + HexBytes(bytes, line, 16);
  }
  return Ok(command, text, json);
}

bool Interpreter::Write(const std::string& command, const Words& args) {
  if (args.size() < 2)
    return Fail(command, "usage: write LOC BYTE...");
  Location at;
  if (!ResolveLocation(command, args[0], Space::Code, &at))
    return false;
  std::vector<uint8_t> bytes;
  for (size_t i = 1; i < args.size(); ++i) {
    auto b = ParseNumber(args[i]);
    if (!b || *b > 0xFF)
      return Fail(command, "not a byte: " + args[i]);
    bytes.push_back(static_cast<uint8_t>(*b));
  }
  if (!NeedDebug(command))
    return false;
  std::string why;
  if (!WriteBytes(at.Tagged(), bytes, &why))
    return Fail(command, why);
  return Ok(command, std::to_string(bytes.size()) + " byte(s) at " + Describe(at),
            JsonObject().Add("location", FormatLocation(at)).AddRaw("bytes", JsonBytes(bytes)));
}

// --- Registers -------------------------------------------------------------------------------

bool Interpreter::Registers(const std::string& command) {
  if (!NeedDebug(command))
    return false;
  host_.AllReg(1); // the IDE refreshes all registers before it shows them
  JsonObject json;
  std::string text;
  uint32_t pcValue = 0;
  for (const RegisterName& reg : kRegisters) {
    uint32_t value = 0;
    if (reg.sfr) {
      std::vector<uint8_t> byte(1, 0);
      std::string why;
      if (!ReadBytes(uint32_t(agdi::kSpaceData) << 24 | reg.sfr, &byte, &why))
        return Fail(command, why);
      value = byte[0];
    } else if (host_.RegAcc(1, reg.number, &value) != 0) {
      return Fail(command, std::string("cannot read ") + reg.name);
    }
    std::string name = reg.name;
    if (name == "pc") {
      pcValue = value & 0xFFFF;
      json.Add(name, pcValue);
      text += "pc=" + Describe(Location{Space::Code, pcValue});
      continue;
    }
    if (name == "dptr") {
      value &= 0xFFFF;
      text += "dptr=" + Hex(value, 4) + " ";
    } else {
      value &= 0xFF;
      text += name + "=" + Hex(value, 2) + " ";
    }
    json.Add(name, value);
  }
  if (host_.TakeLostNotice())
    return Fail(command, "the connection was lost");
  return Ok(command, text, json);
}

bool Interpreter::SetRegister(const std::string& command, const Words& args) {
  if (args.size() != 2)
    return Fail(command, "usage: reg NAME VALUE");
  std::string name = Lower(args[0]);
  const RegisterName* reg = nullptr;
  for (const RegisterName& r : kRegisters)
    if (name == r.name)
      reg = &r;
  if (!reg)
    return Fail(command, "unknown register " + args[0]);
  uint32_t value = 0;
  if (name == "pc") {
    Location at;
    if (!ResolveLocation(command, args[1], Space::Code, &at))
      return false;
    value = at.offset;
  } else {
    auto n = ParseNumber(args[1]);
    uint32_t limit = name == "dptr" ? 0xFFFF : 0xFF;
    if (!n || *n > limit)
      return Fail(command, "value out of range: " + args[1]);
    value = *n;
  }
  if (!NeedDebug(command))
    return false;
  if (reg->sfr) {
    std::string why;
    if (!WriteBytes(uint32_t(agdi::kSpaceData) << 24 | reg->sfr, {static_cast<uint8_t>(value)},
                    &why))
      return Fail(command, why);
  } else {
    uint32_t written = name == "pc" ? (uint32_t(agdi::kSpaceCode) << 24 | value) : value;
    if (host_.RegAcc(2, reg->number, &written) != 0)
      return Fail(command, "the driver refused it");
    if (host_.TakeLostNotice())
      return Fail(command, "the connection was lost");
  }
  return Ok(command, name + " = " + Hex(value, name == "dptr" || name == "pc" ? 4 : 2),
            JsonObject().Add("register", name).Add("value", value));
}

bool Interpreter::RegisterView(const std::string& command, const Words& args) {
  if (!NeedDebug(command))
    return false;
  if (!host_.HasRegisterView())
    return Fail(command, "the driver gave no register view");
  if (args.size() == 2) {
    auto value = ParseNumber(args[1]);
    if (!value)
      return Fail(command, "not a number: " + args[1]);
    uint32_t result = 0;
    if (!host_.WriteRegisterView(args[0], *value, &result))
      return Fail(command, "no register view item " + args[0]);
    if (host_.TakeLostNotice())
      return Fail(command, "the connection was lost");
    if (result != 1)
      return Fail(command, "the driver refused it (" + std::to_string(result) + ")");
    return Ok(command, args[0] + " set to " + args[1],
              JsonObject().Add("item", args[0]).Add("value", *value));
  }
  if (!args.empty())
    return Fail(command, "usage: regview [NAME VALUE]");
  std::vector<RegisterItem> items = host_.ReadRegisterView();
  if (host_.TakeLostNotice())
    return Fail(command, "the connection was lost");
  std::string text = std::to_string(items.size()) + " items", json = "[";
  for (const RegisterItem& item : items) {
    char line[80];
    std::snprintf(line, sizeof line, "\n  %-6s %s%s", item.name.c_str(), item.text.c_str(),
                  item.changed ? "  (changed)" : "");
    text += line;
    if (json.size() > 1)
      json += ",";
    json += JsonObject()
                .Add("name", item.name)
                .Add("text", item.text)
                .Add("number", static_cast<int64_t>(item.number))
                .Add("changed", item.changed)
                .Text();
  }
  return Ok(command, text, JsonObject().AddRaw("items", json + "]"));
}

} // namespace uvhost
