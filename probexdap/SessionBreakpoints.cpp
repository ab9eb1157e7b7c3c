// The session's breakpoints: by line, by function and by instruction, within
// the chip's hardware breakpoints.
#include "Session.h"

#include <algorithm>

#include "MemoryReference.h"
#include "RequestArguments.h"

namespace probexdap {

// --- Breakpoints -------------------------------------------------------------------------------

bool Session::IsBreakpoint(uint32_t address) {
  std::lock_guard<std::mutex> lock(breakpointLock_);
  return hostBreakpoints_.count(address & 0xFFFFFF) != 0;
}

std::vector<int> Session::BreakpointIdsAt(uint32_t address) {
  std::lock_guard<std::mutex> lock(breakpointLock_);
  std::vector<int> ids;
  auto add = [&](const std::vector<UserBreakpoint>& list) {
    for (const auto& bp : list)
      if (bp.verified && bp.address == (address & 0xFFFFFF))
        ids.push_back(bp.id);
  };
  for (const auto& [file, list] : lineBreakpoints_)
    add(list);
  add(functionBreakpoints_);
  add(instructionBreakpoints_);
  return ids;
}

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
  const Json& source = args.at("source");
  std::string path = source.value("path", source.value("name", ""));
  std::vector<int> lines;
  if (args.contains("breakpoints"))
    for (const auto& bp : args["breakpoints"])
      lines.push_back(bp.at("line").get<int>());
  else if (args.contains("lines"))
    lines = args["lines"].get<std::vector<int>>();

  std::string file = program_.RecordedName(path);
  std::lock_guard<std::mutex> lock(breakpointLock_);
  // The source's old breakpoints go first, so their slots can be reused.
  Release(lineBreakpoints_[file]);
  Json result = Json::array();
  for (int line : lines) {
    UserBreakpoint bp;
    bp.id = nextBreakpointId_++;
    bp.line = line;
    Json item = {{"id", bp.id}, {"verified", false}, {"line", line}};
    auto resolved = program_.Info().Lines().Resolve(file, line);
    if (!resolved || resolved->addresses.empty()) {
      item["message"] = "no code at or after line " + std::to_string(line) + " of " + file;
    } else {
      bp.address = resolved->addresses.front();
      bp.line = resolved->line;
      item["line"] = resolved->line;
      item["instructionReference"] = Hex(bp.address, 4);
      Place(bp, item);
    }
    if (!program_.SourcePath(file).empty())
      item["source"] = SourceOf(file);
    lineBreakpoints_[file].push_back(bp);
    result.push_back(item);
  }
  channel_.Respond(request, {{"breakpoints", result}});
}

void Session::SetFunctionBreakpoints(const Json& request) {
  const Json& args = request.at("arguments");
  std::vector<std::string> names;
  for (const auto& bp : args.at("breakpoints"))
    names.push_back(bp.at("name").get<std::string>());
  const auto& info = program_.Info();
  std::lock_guard<std::mutex> lock(breakpointLock_);
  Release(functionBreakpoints_);
  Json result = Json::array();
  for (std::string name : names) {
    UserBreakpoint bp;
    bp.id = nextBreakpointId_++;
    Json item = {{"id", bp.id}, {"verified", false}};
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
  channel_.Respond(request, {{"breakpoints", result}});
}

void Session::SetInstructionBreakpoints(const Json& request) {
  const Json& args = request.at("arguments");
  struct Wanted {
    std::string reference;
    int64_t offset = 0;
  };
  std::vector<Wanted> wanted;
  for (const auto& bp : args.at("breakpoints"))
    wanted.push_back({bp.at("instructionReference").get<std::string>(), bp.value("offset", 0)});
  const auto& starts = InstructionStarts();
  const auto& info = program_.Info();
  std::lock_guard<std::mutex> lock(breakpointLock_);
  Release(instructionBreakpoints_);
  Json result = Json::array();
  for (const Wanted& w : wanted) {
    UserBreakpoint bp;
    bp.id = nextBreakpointId_++;
    Json item = {{"id", bp.id}, {"verified", false}};
    // The addresses disassemble and stackTrace give ("0x0068"), or c:0x0068.
    auto ref = ParseMemoryReference(w.reference);
    int64_t address = ref ? static_cast<int64_t>(ref->address) + w.offset : -1;
    if (!ref || ref->space != 'c') {
      item["message"] = "not a code address: \"" + w.reference + "\"";
    } else if (address < 0 ||
               !std::binary_search(starts.begin(), starts.end(), static_cast<uint32_t>(address))) {
      item["message"] = "no instruction of the program starts at " +
                        Hex(static_cast<uint32_t>(std::max<int64_t>(address, 0)), 4);
    } else {
      bp.address = static_cast<uint32_t>(address);
      item["instructionReference"] = Hex(bp.address, 4);
      if (info.Lines().IsLineStart(bp.address)) {
        if (const auto* rec = info.LineAt(bp.address)) {
          bp.line = rec->line;
          item["line"] = rec->line;
        }
      }
      Place(bp, item);
    }
    instructionBreakpoints_.push_back(bp);
    result.push_back(item);
  }
  channel_.Respond(request, {{"breakpoints", result}});
}

} // namespace probexdap
