// Execution commands: run, step, stop, and the pause between commands.
#include <chrono>
#include <thread>

#include "Interpreter.h"

namespace uvhost {

namespace {

using agdihost::StopReason;

bool ParseGo(const std::string&, Words words, const ParseContext& context, Parsed* out,
             std::string* error) {
  // The stop delay is taken first, so once a trailing "for MS" is handled, at most one word (the
  // location) may remain; "go main for 200" leaves only main.
  if (!TakeStopDelay(words, context, out, error))
    return false;
  if (words.size() > 1) {
    *error = "usage: go [LOC] [for MS]";
    return false;
  }
  if (words.size() == 1) {
    Location target;
    if (!ParseLocationWord(words[0], context, &target, error, CodeUse::Stop))
      return false;
    // At most one location is stored; RunGo reads only at[0].
    out->at.push_back(target);
  }
  return true;
}

bool RunGo(Interpreter& session, const std::string& command, const Parsed& args) {
  // Without a location the run ends at a breakpoint, the stop request or the time limit; with one
  // it uses the tagged target.
  agdihost::RunOutcome run = args.at.empty()
                                 ? session.Host().Run(args.stopAfterMs)
                                 : session.Host().RunUntil(args.at[0].Tagged(), args.stopAfterMs);
  Location pc{Space::Code, run.pc & 0xFFFFFF}; // the code page above 64 KiB
  JsonObject json;
  json.Add("pc", pc.offset).Add("location", FormatLocation(pc)).Append(session.SourceFields(pc));
  // The time limit is handled before the symbol lookup, so its JSON never carries a symbol field.
  if (run.reason == StopReason::TimeLimit) {
    json.Add("reason", "time");
    return session.Ok(command, "stopped at " + session.Describe(pc) + ", time limit", json);
  }
  std::string name = session.Symbols().NameAt(Space::Code, pc.offset);
  if (!name.empty())
    json.Add("symbol", name);
  // The JSON from both failure cases still carries the pc and source fields. Reasons not listed
  // here are reported as a plain stop.
  switch (run.reason) {
  case StopReason::Lost:
    return session.Fail(command, "the connection was lost", json);
  case StopReason::StopFailed:
    return session.Fail(command, "the stop request failed", json);
  case StopReason::StopRequest:
    json.Add("reason", "stop");
    return session.Ok(command, "stopped at " + session.Describe(pc) + " by the stop request", json);
  case StopReason::Reached:
    json.Add("reason", "reached");
    return session.Ok(command, "reached " + session.Describe(pc), json);
  case StopReason::Breakpoint:
    json.Add("reason", "breakpoint").Add("breakpoint", run.breakpoint);
    return session.Ok(command,
                      "stopped at " + session.Describe(pc) + ", breakpoint " +
                          std::to_string(run.breakpoint),
                      json);
  default:
    json.Add("reason", "stopped");
    return session.Ok(command, "stopped at " + session.Describe(pc), json);
  }
}

bool ParseStep(const std::string&, Words words, const ParseContext& context, Parsed* out,
               std::string* error) {
  if (!TakeStopDelay(words, context, out, error))
    return false;
  // The default count of 1 is set before any check, so "step" and "step for 100" both run one
  // instruction.
  out->numbers = {1};
  if (words.size() > 1) {
    *error = "usage: step [N] [for MS]";
    return false;
  }
  if (words.size() == 1) {
    auto n = ParseNumber(words[0]);
    if (!n) {
      *error = "usage: step [N] [for MS]";
      return false;
    }
    // ParseNumber's result is used as it is; a count of 0 is not rejected here.
    out->numbers = {*n};
  }
  return true;
}

bool RunStep(Interpreter& session, const std::string& command, const Parsed& args) {
  uint32_t count = args.numbers[0];
  agdihost::RunOutcome run = session.Host().Step(count, args.stopAfterMs);
  Location pc{Space::Code, run.pc & 0xFFFFFF}; // the code page above 64 KiB
  JsonObject json;
  json.Add("count", count)
      .Add("pc", pc.offset)
      .Add("location", FormatLocation(pc))
      .Append(session.SourceFields(pc));
  if (run.reason == StopReason::Lost)
    return session.Fail(command, "the connection was lost", json);
  if (run.reason == StopReason::StopFailed)
    return session.Fail(command, "the stop request failed", json);
  // Apart from loss and a failed stop request, only the stop request is reported differently.
  // Every other reason prints "pc X after N instruction(s)".
  bool stopped = run.reason == StopReason::StopRequest;
  json.Add("reason", stopped ? "stop" : "done");
  return session.Ok(command,
                    (stopped ? "stopped by the stop request at " : "pc ") + session.Describe(pc) +
                        (stopped ? "" : " after " + std::to_string(count) + " instruction(s)"),
                    json);
}

bool RunStop(Interpreter& session, const std::string& command, const Parsed&) {
  uint32_t result = session.Host().Stop();
  JsonObject json;
  json.Add("result", result);
  // Loss is checked before the result code, so a lost connection reports that rather than a failed
  // stop.
  if (session.Host().TakeLostNotice())
    return session.Fail(command, "the connection was lost", json);
  if (result != agdi::kGoStopped)
    return session.Fail(command, "the stop request failed (" + std::to_string(result) + ")", json);
  return session.Ok(command, "stopped", json);
}

bool ParseWait(const std::string&, Words words, const ParseContext&, Parsed* out,
               std::string* error) {
  // Anything other than exactly one numeric word gives the usage text.
  auto ms = words.size() == 1 ? ParseNumber(words[0]) : std::nullopt;
  if (!ms) {
    *error = "usage: wait MS";
    return false;
  }
  out->numbers = {*ms};
  return true;
}

bool RunWait(Interpreter& session, const std::string& command, const Parsed& args) {
  // Blocks the interpreter's thread for the whole pause.
  std::this_thread::sleep_for(std::chrono::milliseconds(args.numbers[0]));
  return session.Ok(command, "waited " + std::to_string(args.numbers[0]) + " ms");
}

// Accepts any words, so "help foo" still prints the full list.
bool ParseAnything(const std::string&, Words, const ParseContext&, Parsed*, std::string*) {
  return true;
}

bool RunHelp(Interpreter& session, const std::string& command, const Parsed&) {
  std::string help = CommandHelp();
  // Emits through Out directly with ok set to true, instead of going through Ok, so the help text
  // is its own JSON field.
  session.Out().Emit(help, JsonObject().Add("command", command).Add("ok", true).Add("help", help));
  return true;
}

} // namespace

// Appended after whatever groups are already in the table. go and step need debug mode, while stop
// needs only a connection.
void AddExecutionCommands(std::vector<Command>& table) {
  table.insert(table.end(),
               {
                   {"go", "go [LOC] [for MS]",
                    "run until a breakpoint, or until LOC (as break takes it);\n"
                    "with \"for MS\" a second thread sends the stop request\n"
                    "after MS ms",
                    Needs::Debug, ParseGo, RunGo},
                   {"step", "step [N] [for MS]", "execute N instructions (default 1)", Needs::Debug,
                    ParseStep, RunStep},
                   {"stop", "stop", "send the stop request now", Needs::Connection,
                    ParseNoArguments, RunStop},
                   {"wait", "wait MS", "pause", Needs::Nothing, ParseWait, RunWait},
                   {"help", "help", "this list", Needs::Nothing, ParseAnything, RunHelp},
               });
}

} // namespace uvhost
