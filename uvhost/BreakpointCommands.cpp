// Breakpoint commands: set, change and list the host's breakpoints.
#include <algorithm>
#include <cstdio>

#include "Interpreter.h"

namespace uvhost {

namespace {

// A plain decimal number names a breakpoint by its number.
bool IsBreakpointNumber(const std::string& word) {
  // At most six digits, so the std::stoi in ParseToggle stays well inside int. A longer run of
  // digits falls through to location parsing.
  return !word.empty() && word.size() < 7 &&
         std::all_of(word.begin(), word.end(), [](unsigned char c) { return std::isdigit(c); });
}

// The first word is a code location parsed with CodeUse::Stop; other address spaces are refused.
// count defaults to 1. "count" and "do" each need a following word, or the usage error results.
// "do" takes every remaining word, joined by spaces, so "break main count 3 do print x" gives
// count 3 and text "print x".
bool ParseBreak(const std::string&, Words words, const ParseContext& context, Parsed* out,
                std::string* error) {
  const char* usage = "usage: break LOC [count N] [do TEXT]";
  if (words.empty()) {
    *error = usage;
    return false;
  }
  Location at;
  if (!ParseLocationWord(words[0], context, &at, error, CodeUse::Stop))
    return false;
  if (at.space != Space::Code) {
    *error = "breakpoints are code addresses";
    return false;
  }
  out->at = {at};
  out->numbers = {1};
  for (size_t i = 1; i < words.size(); ++i) {
    std::string word = Lower(words[i]);
    if (word == "count" && i + 1 < words.size()) {
      auto n = ParseNumber(words[++i]);
      // Zero and unparsable counts are refused. When count is given twice, the later one wins.
      if (!n || *n == 0) {
        *error = "count needs a number from 1";
        return false;
      }
      out->numbers = {*n};
    } else if (word == "do" && i + 1 < words.size()) {
      out->text = Join(words, i + 1);
      break;
    } else {
      *error = usage;
      return false;
    }
  }
  return true;
}

bool RunBreak(Interpreter& session, const std::string& command, const Parsed& args) {
  const Location& at = args.at[0];
  uint32_t count = args.numbers[0];
  int id = 0;
  // The host picks the breakpoint number and returns it through id.
  agdihost::Status status = session.Host().SetBreakpoint(at.Tagged(), count, args.text, &id);
  if (session.Failed(command, status, "the driver refused it"))
    return false;
  JsonObject json;
  json.Add("breakpoint", id)
      .Add("location", FormatLocation(at))
      .Append(session.SourceFields(at))
      .Add("count", count);
  if (!args.text.empty())
    json.Add("do", args.text);
  // The text reads, for example, "3 at <description>, count 2". The count part appears only when
  // count is above 1, and a do-text is quoted.
  return session.Ok(command,
                    std::to_string(id) + " at " + session.Describe(at) +
                        (count > 1 ? ", count " + std::to_string(count) : "") +
                        (args.text.empty() ? "" : ", do \"" + args.text + "\""),
                    json);
}

// enable, disable, delete: NUMBER, LOC or all.
bool ParseToggle(const std::string& name, Words words, const ParseContext& context, Parsed* out,
                 std::string* error) {
  if (words.size() != 1) {
    *error = "usage: " + name + " NUMBER|LOC|all";
    return false;
  }
  // The word is kept as typed, for the "no breakpoint" message.
  out->text = words[0];
  // "all" is checked case-insensitively and before the number test, so it is never read as a
  // location.
  if (Lower(words[0]) == "all") {
    out->all = true;
  } else if (IsBreakpointNumber(words[0])) {
    out->numbers = {static_cast<uint32_t>(std::stoi(words[0]))};
  } else {
    Location at;
    if (!ParseLocationWord(words[0], context, &at, error, CodeUse::Stop))
      return false;
    out->at = {at};
  }
  return true;
}

bool RunToggle(Interpreter& session, const std::string& command, const Parsed& args) {
  agdihost::Host& host = session.Host();
  std::vector<int> chosen;
  for (const agdihost::BreakpointInfo& bp : host.Breakpoints()) {
    // A number matches by id. A location matches on the low 24 bits of both addresses, the same
    // mask RunList uses to build a code Location from a driver address.
    bool match = args.all ||
                 (!args.numbers.empty() && bp.id == static_cast<int>(args.numbers[0])) ||
                 (!args.at.empty() && (bp.address & 0xFFFFFF) == (args.at[0].Tagged() & 0xFFFFFF));
    if (match)
      chosen.push_back(bp.id);
    // Ids are unique in the host's list, so a number search stops at its first hit; a location may
    // match several breakpoints.
    if (match && !args.numbers.empty())
      break;
  }
  // With all and no breakpoints, the command goes on and reports 0 breakpoint(s).
  if (chosen.empty() && !args.all)
    return session.Fail(command, "no breakpoint " + args.text);

  bool lost = false;
  // Of the host's statuses, only Status::Lost turns the command into a failure.
  auto note = [&lost](agdihost::Status status) { lost |= status == agdihost::Status::Lost; };
  // Only delete all and disable all have bulk host calls; enable all goes through the loop one id
  // at a time. The reported count is chosen.size() in every branch.
  if (args.all && command == "delete") {
    note(host.RemoveAllBreakpoints());
  } else if (args.all && command == "disable") {
    note(host.DisableAllBreakpoints());
  } else {
    for (int id : chosen)
      note(command == "delete" ? host.RemoveBreakpoint(id)
                               : host.EnableBreakpoint(id, command == "enable"));
  }
  if (lost)
    return session.Fail(command, "the connection was lost");
  return session.Ok(command, std::to_string(chosen.size()) + " breakpoint(s)",
                    JsonObject().Add("breakpoints", static_cast<int64_t>(chosen.size())));
}

bool RunList(Interpreter& session, const std::string& command, const Parsed&) {
  agdihost::Host& host = session.Host();
  std::string text;
  std::vector<JsonObject> items;
  std::vector<agdihost::BreakpointInfo> list = host.Breakpoints();
  for (const agdihost::BreakpointInfo& bp : list) {
    Location at{Space::Code, bp.address & 0xFFFFFF};
    // The driver's view of the address: 0x0008 enabled, 0x0040 disabled.
    uint32_t state = host.BreakpointState(bp.address);
    // Twelve bytes hold "0x" plus up to eight hex digits and the terminator.
    char word[12];
    std::snprintf(word, sizeof word, "0x%04X", static_cast<unsigned>(state));
    text += "\n  " + std::to_string(bp.id) + "  " + session.Describe(at) +
            (bp.enabled ? "  enabled" : "  disabled") + "  count " + std::to_string(bp.remaining) +
            "/" + std::to_string(bp.count) + "  driver " + word +
            (bp.command.empty() ? "" : "  do \"" + bp.command + "\"");
    JsonObject item;
    item.Add("breakpoint", bp.id)
        .Add("location", FormatLocation(at))
        .Append(session.SourceFields(at))
        .Add("enabled", bp.enabled)
        .Add("count", bp.count)
        .Add("remaining", bp.remaining)
        .Add("driver", state);
    if (!bp.command.empty())
      item.Add("do", bp.command);
    items.push_back(item);
  }
  // Any lost notice the host holds is taken here and not reported; the list succeeds whatever it
  // held.
  host.TakeLostNotice();
  return session.Ok(command, std::to_string(list.size()) + " breakpoint(s)" + text,
                    JsonObject().Add("breakpoints", items));
}

} // namespace

// Entries are appended in the order --help lists them. The four commands that change breakpoints
// need debug mode, while breaks runs with Needs::Nothing.
void AddBreakpointCommands(std::vector<Command>& table) {
  table.insert(table.end(),
               {
                   {"break", "break LOC [count N] [do TEXT]",
                    "breakpoint (an address, FILE:LINE, a function after its\n"
                    "prologue): stop at the Nth pass; with \"do\" the command\n"
                    "text is printed at each hit instead of stopping",
                    Needs::Debug, ParseBreak, RunBreak},
                   {"enable", "enable NUMBER|LOC|all", "enable breakpoints", Needs::Debug,
                    ParseToggle, RunToggle},
                   {"disable", "disable NUMBER|LOC|all", "disable breakpoints", Needs::Debug,
                    ParseToggle, RunToggle},
                   {"delete", "delete NUMBER|LOC|all", "delete breakpoints", Needs::Debug,
                    ParseToggle, RunToggle},
                   {"breaks", "breaks", "list the breakpoints and their state in the driver",
                    Needs::Nothing, ParseNoArguments, RunList},
               });
}

} // namespace uvhost
