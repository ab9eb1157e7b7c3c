// The session's breakpoints: by line, by function and by instruction, within
// the chip's hardware breakpoints.
#include "Session.h"

#include <algorithm>

#include "MemoryReference.h"
#include "RequestArguments.h"

namespace probexdap {

// --- Breakpoints -------------------------------------------------------------------------------

bool Session::IsBreakpoint(uint32_t address) {
  // Masks to 24 bits, the page and the 16-bit address, as the map's keys are; 0x01018000 looks up
  // 0x018000.
  std::lock_guard<std::mutex> lock(breakpointLock_);
  return hostBreakpoints_.count(address & 0xFFFFFF) != 0;
}

// Call with breakpointLock_ held: line lists in the map's order of file name, then function, then
// instruction breakpoints.
std::vector<std::vector<Session::UserBreakpoint>*> Session::AllBreakpointLists() {
  std::vector<std::vector<UserBreakpoint>*> lists;
  for (auto& [file, list] : lineBreakpoints_)
    lists.push_back(&list);
  lists.push_back(&functionBreakpoints_);
  lists.push_back(&instructionBreakpoints_);
  return lists;
}

// When the run thread recorded which breakpoints stopped it, those are the answer; otherwise every
// verified breakpoint at the address, so two line breakpoints resolved to 0x0068 give both ids.
std::vector<int> Session::BreakpointIdsAt(uint32_t address) {
  if (!stoppedBreakpoints_.empty())
    return stoppedBreakpoints_;
  std::lock_guard<std::mutex> lock(breakpointLock_);
  std::vector<int> ids;
  for (auto* list : AllBreakpointLists())
    for (const auto& bp : *list)
      if (bp.verified && bp.address == (address & 0xFFFFFF))
        ids.push_back(bp.id);
  return ids;
}

// Given ids are handed out first, in order, then fresh ones: ids {3, 5} give 3, 5, then
// nextBreakpointId_ and on.
int Session::NextId(std::vector<int>& ids) {
  if (ids.empty())
    return nextBreakpointId_++;
  int id = ids.front();
  ids.erase(ids.begin());
  return id;
}

// The condition is kept unparsed and only evaluated when reached; empty strings mean none; a hit
// condition or log message that does not parse leaves the breakpoint unkept with the parser's
// error in the item.
bool Session::ReadRule(const Json& arguments, BreakpointRule* rule, Json& item) {
  std::string error;
  rule->condition = arguments.value("condition", "");
  if (std::string hit = arguments.value("hitCondition", ""); !hit.empty()) {
    rule->hitCondition = ParseHitCondition(hit, &error);
    if (!rule->hitCondition) {
      item["message"] = error;
      return false;
    }
  }
  if (std::string log = arguments.value("logMessage", ""); !log.empty()) {
    rule->logMessage = ParseLogMessage(log, &error);
    if (!rule->logMessage) {
      item["message"] = error;
      return false;
    }
  }
  return true;
}

// Called on the run thread each time the target reaches a breakpoint's address; false lets the run
// go on.
bool Session::BreakpointReached(uint32_t address) {
  // The target ran: what the last stop read is old.
  view_->Invalidate();
  framesValid_ = false;
  stoppedBreakpoints_.clear();
  struct Reached {
    int id;
    BreakpointRule rule;
  };
  // Ids and rules are copied under the lock so conditions and log messages are evaluated without
  // holding it.
  std::vector<Reached> reached;
  {
    std::lock_guard<std::mutex> lock(breakpointLock_);
    for (auto* list : AllBreakpointLists())
      for (const auto& bp : *list)
        if (bp.verified && bp.address == (address & 0xFFFFFF))
          reached.push_back({bp.id, bp.rule});
  }
  // Output tagged with the source and line when the debug information has a line at the address.
  auto say = [&](const std::string& category, const std::string& text) {
    Json body = {{"category", category}, {"output", text + "\n"}};
    if (const auto* rec = program_.Info().LineAt(program_.DebugAddress(address))) {
      body["source"] = SourceOf(rec->file);
      body["line"] = rec->line;
    }
    channel_.Event("output", body);
  };
  for (Reached& r : reached) {
    // A condition that fails to evaluate, or whose value has no truth (a struct, say), stops with
    // the reason; a false one is skipped before any hit is counted.
    if (!r.rule.condition.empty()) {
      std::string error;
      auto value = EvaluateIn(r.rule.condition, 0, &error);
      if (value && !value->truth)
        error = "a " + value->type + " is not a condition";
      if (!value || !value->truth) {
        // A condition that cannot be told stops the program, and says why.
        say("important", "breakpoint " + std::to_string(r.id) + ": condition " + r.rule.condition +
                             ": " + error);
        stoppedBreakpoints_.push_back(r.id);
        continue;
      }
      if (!*value->truth)
        continue;
    }
    // The copy cannot be counted, so the stored rule is found by id and its hits raised under the
    // lock.
    int64_t hits = 0;
    {
      std::lock_guard<std::mutex> lock(breakpointLock_);
      for (auto* list : AllBreakpointLists())
        for (auto& bp : *list)
          if (bp.id == r.id)
            hits = ++bp.rule.hits;
    }
    // The count after this hit is tested; a breakpoint whose hit condition does not hold yet
    // neither logs nor stops.
    if (r.rule.hitCondition && !r.rule.hitCondition->Holds(hits))
      continue;
    // Log points never stop: each expression in the message is evaluated in frame 0, and one that
    // fails shows its error in angle brackets.
    if (r.rule.logMessage) {
      say("console", FormatLogMessage(*r.rule.logMessage, [&](const std::string& expression) {
            std::string error;
            auto value = EvaluateIn(expression, 0, &error);
            return value ? value->text : "<" + error + ">";
          }));
      continue;
    }
    stoppedBreakpoints_.push_back(r.id);
  }
  // A breakpoint that was cleared while the target ran stops it as before.
  return reached.empty() || !stoppedBreakpoints_.empty();
}

// Call with breakpointLock_ held: each verified breakpoint drops one use of its host breakpoint,
// and the last use removes it from the driver; unverified ones never took one. Two breakpoints at
// 0x0068 share uses 2, and releasing one leaves 1.
void Session::Release(std::vector<UserBreakpoint>& list) {
  for (const auto& old : list) {
    if (!old.verified)
      continue;
    auto it = hostBreakpoints_.find(old.address);
    if (it != hostBreakpoints_.end() && --it->second.uses == 0) {
      host_->RemoveBreakpoint(it->second.hostId);
      hostBreakpoints_.erase(it);
    }
  }
  list.clear();
}

// With 4 hardware breakpoints the capacity is 3 distinct addresses: a fourth address fails, while
// one at an address already set still succeeds.
void Session::Place(UserBreakpoint& bp, Json& item) {
  // One hardware breakpoint stays free for stepping and run-to; breakpoints
  // at one address share one.
  const size_t capacity = static_cast<size_t>(std::max(hardwareBreakpoints_ - 1, 0));
  auto shared = hostBreakpoints_.find(bp.address);
  if (shared != hostBreakpoints_.end()) {
    ++shared->second.uses;
    bp.verified = true;
  } else if (hostBreakpoints_.size() >= capacity) {
    item["message"] = "the chip has " + std::to_string(hardwareBreakpoints_) +
                      " hardware breakpoints and one is kept for stepping: at most " +
                      std::to_string(capacity) + " breakpoints can be set";
  } else {
    int hostId = 0;
    agdihost::Status status =
        host_->SetBreakpoint(agdihost::Address(agdihost::Space::Code, bp.address), 1, "", &hostId);
    // Both Ok and Deferred count as placed, recorded with one use.
    if (status == agdihost::Status::Ok || status == agdihost::Status::Deferred) {
      hostBreakpoints_[bp.address] = {hostId, 1};
      bp.verified = true;
    } else {
      item["message"] = "the driver refused a breakpoint at " + Hex(bp.address, 4);
    }
  }
  item["verified"] = bp.verified;
}

void Session::SetBreakpoints(const Json& request) {
  const Json& args = request.at("arguments");
  Json result = PlaceLineBreakpoints(args);
  channel_.Respond(request, {{"breakpoints", result}});
}

// A breakpoints array wins over the older lines list; with neither, all of this source's
// breakpoints are cleared.
Json Session::PlaceLineBreakpoints(const Json& args, std::vector<int> ids) {
  const Json& source = args.at("source");
  std::string path = source.value("path", source.value("name", ""));
  std::vector<Json> wanted;
  if (args.contains("breakpoints"))
    for (const auto& bp : args["breakpoints"])
      wanted.push_back(bp);
  else if (args.contains("lines"))
    for (int line : args["lines"].get<std::vector<int>>())
      wanted.push_back({{"line", line}});

  // The client's path becomes the name the debug information records, so lookups by file match.
  std::string file = program_.RecordedName(path);
  std::lock_guard<std::mutex> lock(breakpointLock_);
  // Kept for placing again on a changed program.
  breakpointArguments_.lines[file] = args;
  // The source's old breakpoints go first, so their slots can be reused.
  Release(lineBreakpoints_[file]);
  Json result = Json::array();
  for (const Json& arguments : wanted) {
    int line = arguments.at("line").get<int>();
    UserBreakpoint bp;
    bp.id = NextId(ids);
    bp.line = line;
    Json item = {{"id", bp.id}, {"verified", false}, {"line", line}};
    // At or after the line: a breakpoint on a blank line moves to the next line with code, and the
    // item reports that line.
    auto resolved = program_.Info().Lines().Resolve(file, line);
    // A bad rule is reported before a missing line, so the message names the first problem.
    if (!ReadRule(arguments, &bp.rule, item)) {
      // not kept: the message says why
    } else if (!resolved || resolved->addresses.empty()) {
      item["message"] = "no code at or after line " + std::to_string(line) + " of " + file;
    } else {
      // Only the first address of the resolved line is used.
      bp.address = resolved->addresses.front();
      bp.line = resolved->line;
      item["line"] = resolved->line;
      item["instructionReference"] = Hex(bp.address, 4);
      Place(bp, item);
    }
    // The source goes in only when a folder holds the file.
    if (!program_.SourcePath(file).empty())
      item["source"] = SourceOf(file);
    // Unverified breakpoints are kept too, so the list matches the client's, and Release skips
    // them.
    lineBreakpoints_[file].push_back(bp);
    result.push_back(item);
  }
  return result;
}

void Session::SetFunctionBreakpoints(const Json& request) {
  Json result = PlaceFunctionBreakpoints(request.at("arguments"));
  channel_.Respond(request, {{"breakpoints", result}});
}

Json Session::PlaceFunctionBreakpoints(const Json& args, std::vector<int> ids) {
  std::vector<Json> wanted;
  for (const auto& bp : args.at("breakpoints"))
    wanted.push_back(bp);
  const auto& info = program_.Info();
  std::lock_guard<std::mutex> lock(breakpointLock_);
  breakpointArguments_.functions = args;
  Release(functionBreakpoints_);
  Json result = Json::array();
  for (const Json& arguments : wanted) {
    std::string name = arguments.at("name").get<std::string>();
    UserBreakpoint bp;
    bp.id = NextId(ids);
    // A breakpoint with a bad rule is kept unverified, with no address.
    Json item = {{"id", bp.id}, {"verified", false}};
    if (!ReadRule(arguments, &bp.rule, item)) {
      functionBreakpoints_.push_back(bp);
      result.push_back(item);
      continue;
    }
    // "name()" as some clients write it.
    while (!name.empty() && (std::isspace(static_cast<unsigned char>(name.back())) ||
                             name.back() == '(' || name.back() == ')'))
      name.pop_back();
    const debuginfo::Function* function = info.FunctionNamed(name);
    auto body = function ? info.BodyStart(*function) : std::nullopt;
    if (!body) {
      item["message"] =
          function ? "the function " + name + " has no code" : "no function named \"" + name + "\"";
    } else {
      // After the prologue, where its parameters can be read.
      bp.address = *body;
      item["instructionReference"] = Hex(bp.address, 4);
      if (const auto* rec = info.LineAt(bp.address)) {
        bp.line = rec->line;
        item["line"] = rec->line;
        if (!program_.SourcePath(rec->file).empty())
          item["source"] = SourceOf(rec->file);
      }
      Place(bp, item);
    }
    functionBreakpoints_.push_back(bp);
    result.push_back(item);
  }
  return result;
}

void Session::SetInstructionBreakpoints(const Json& request) {
  Json result = PlaceInstructionBreakpoints(request.at("arguments"));
  channel_.Respond(request, {{"breakpoints", result}});
}

Json Session::PlaceInstructionBreakpoints(const Json& args, std::vector<int> ids) {
  struct Wanted {
    std::string reference;
    int64_t offset = 0;
    Json arguments;
  };
  std::vector<Wanted> wanted;
  for (const auto& bp : args.at("breakpoints"))
    wanted.push_back(
        {bp.at("instructionReference").get<std::string>(), bp.value("offset", int64_t{0}), bp});
  // Taken before the lock; binary_search below relies on these starts being ascending.
  const auto& starts = InstructionStarts();
  const auto& info = program_.Info();
  std::lock_guard<std::mutex> lock(breakpointLock_);
  breakpointArguments_.instructions = args;
  Release(instructionBreakpoints_);
  Json result = Json::array();
  for (const Wanted& w : wanted) {
    UserBreakpoint bp;
    bp.id = NextId(ids);
    Json item = {{"id", bp.id}, {"verified", false}};
    // The addresses disassemble and stackTrace give ("0x0068"), or c:0x0068.
    auto ref = ParseMemoryReference(w.reference);
    // "0x0068" with offset 2 gives 0x006A; an offset reaching below 0 gives -1, reported as no
    // instruction at 0x0000.
    int64_t address = ref ? static_cast<int64_t>(ref->address) + w.offset : -1;
    if (!ReadRule(w.arguments, &bp.rule, item)) {
      // not kept: the message says why
    } else if (!ref || ref->space != 'c') {
      // Only references in the code space are accepted; a reference that does not parse lands here
      // too.
      item["message"] = "not a code address: \"" + w.reference + "\"";
    } else if (address < 0 ||
               !std::binary_search(starts.begin(), starts.end(), static_cast<uint32_t>(address))) {
      item["message"] = "no instruction of the program starts at " +
                        Hex(static_cast<uint32_t>(std::max<int64_t>(address, 0)), 4);
    } else {
      bp.address = static_cast<uint32_t>(address);
      item["instructionReference"] = Hex(bp.address, 4);
      // A line is given only when the address begins one, so an instruction in the middle of a
      // line has none.
      if (info.Lines().IsLineStart(bp.address)) {
        if (const auto* rec = info.LineAt(bp.address)) {
          bp.line = rec->line;
          item["line"] = rec->line;
        }
      }
      Place(bp, item);
    }
    // Kept whether verified or not, so ids and order follow the client's list.
    instructionBreakpoints_.push_back(bp);
    result.push_back(item);
  }
  return result;
}

} // namespace probexdap
