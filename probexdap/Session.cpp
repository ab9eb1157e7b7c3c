#include "Session.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "McuDescription.h"
#include "MemoryReference.h"
#include "Values.h"
#include "agdihost/MemoryMap.h"
#include "driverconfig/McuFiles.h"
#include "platform/Module.h"

namespace probexdap {

namespace {

constexpr int kThreadId = 1;
constexpr int kGlobalsReference = 1;
constexpr int kRegistersReference = 2;
constexpr int kLocalsReference = 100; // + the frame's index

// The driver's output window, the progress of a download, and the loss of
// the connection, as the client sees them.
class DapObserver : public agdihost::Observer {
public:
  explicit DapObserver(Channel& channel) : channel_(channel) {}
  void DriverText(std::string_view text, bool) override {
    channel_.Event("output", {{"category", "console"}, {"output", std::string(text)}});
  }

private:
  Channel& channel_;
};

// Hardware breakpoints of the MCU, from its description beside the driver.
int HardwareBreakpoints(const std::string& driverPath, std::string mcu) {
  size_t slash = driverPath.find_last_of("/\\");
  std::string folder = slash == std::string::npos ? std::string() : driverPath.substr(0, slash + 1);
  std::transform(mcu.begin(), mcu.end(), mcu.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  const std::string sep(1, platform::PathSeparator());
  for (const std::string& below : {"KYRA_ICE" + sep, "KYRA_ICE" + sep + "V2" + sep}) {
    McuDescription description;
    if (LoadMcuDescriptionFile(folder + below + mcu + sep + mcu + ".ini", description))
      return description.BpNum;
  }
  return 0;
}

template <typename T> T Argument(const Json& request, const char* name, T otherwise) {
  const Json& args = request.contains("arguments") ? request["arguments"] : Json::object();
  if (!args.is_object() || !args.contains(name) || args[name].is_null())
    return otherwise;
  return args[name].get<T>();
}

const char* StopReasonText(StepOutcome::Reason reason) {
  switch (reason) {
  case StepOutcome::Reason::Breakpoint:
    return "breakpoint";
  case StepOutcome::Reason::Step:
    return "step";
  case StepOutcome::Reason::Entry:
    return "entry";
  default:
    return "pause";
  }
}

} // namespace

// --- The request table ------------------------------------------------------------------------

enum class Needs { Nothing, Launch, Halted };

struct Session::Request {
  const char* command;
  Needs needs;
  void (Session::*handle)(const Json& request);
};

Session::~Session() {
  Shutdown();
}

void Session::Handle(const std::string& body) {
  Json request;
  try {
    request = Json::parse(body);
  } catch (const Json::exception& e) {
    channel_.Fail(Json::object(), std::string("a message that is not JSON: ") + e.what());
    return;
  }
  if (!request.is_object() || request.value("type", "") != "request" ||
      !request.contains("command") || !request["command"].is_string() || !request.contains("seq") ||
      !request["seq"].is_number_integer()) {
    channel_.Fail(request.is_object() ? request : Json::object(),
                  "not a request: a request has \"type\":\"request\", a \"seq\" and a \"command\"");
    return;
  }
  std::string command = request["command"];
  const Request* entry = FindRequest(command);
  if (!entry) {
    channel_.Fail(request, "unknown request \"" + command + "\"");
    return;
  }
  State state = state_;
  if (entry->needs != Needs::Nothing && (!host_ || state == State::Idle)) {
    channel_.Fail(request, "no program is launched");
    return;
  }
  if (state == State::Ended && entry->needs != Needs::Nothing) {
    channel_.Fail(request, "the debug session has ended");
    return;
  }
  if (entry->needs == Needs::Halted && state == State::Running) {
    channel_.Fail(request, "the target is running (pause it first)");
    return;
  }
  try {
    (this->*entry->handle)(request);
  } catch (const Json::exception& e) {
    channel_.Fail(request, "bad arguments for \"" + command + "\": " + e.what());
  }
}

// --- Start and end -----------------------------------------------------------------------------

void Session::Initialize(const Json& request) {
  // What this adapter really does; nothing more is announced.
  channel_.Respond(request, {{"supportsConfigurationDoneRequest", true},
                             {"supportsEvaluateForHovers", true},
                             {"supportsReadMemoryRequest", true},
                             {"supportsDisassembleRequest", true},
                             {"supportsTerminateRequest", true},
                             {"supportsFunctionBreakpoints", true},
                             {"supportsInstructionBreakpoints", true},
                             {"supportsSteppingGranularity", true},
                             {"supportsConditionalBreakpoints", false},
                             {"supportsSetVariable", false}});
}

void Session::Launch(const Json& request) {
  Start(request, false);
}

void Session::Attach(const Json& request) {
  Start(request, true);
}

void Session::Start(const Json& request, bool attach) {
  if (host_) {
    channel_.Fail(request, "a program is launched already");
    return;
  }
  ProgramFiles files;
  files.program = Argument<std::string>(request, "program", "");
  files.debugInfo = Argument<std::string>(request, "debugInfo", "");
  files.sourceDirs = Argument<std::vector<std::string>>(request, "sourceDirs", {});
  std::string mcu = Argument<std::string>(request, "mcu", "");
  // Attach leaves the chip as it is: no download (and no reset).
  bool download = !attach && Argument<bool>(request, "download", true);
  stopOnEntry_ = Argument<bool>(request, "stopOnEntry", false);
  std::string driverPath = Argument<std::string>(request, "driver", "");
  if (driverPath.empty())
    driverPath = agdihost::DriverModule::DefaultPath();
  if (mcu.empty()) {
    channel_.Fail(request, std::string(attach ? "attach" : "launch") +
                               " needs \"mcu\", the chip's model (for example KYRAM2)");
    return;
  }
  std::string error;
  if (!program_.Load(files, &error)) {
    channel_.Fail(request, error);
    return;
  }
  if (!driver_.Load(driverPath, &error)) {
    channel_.Fail(request, "cannot load the driver: " + error);
    return;
  }
  hardwareBreakpoints_ = HardwareBreakpoints(driverPath, mcu);
  if (hardwareBreakpoints_ <= 0) {
    channel_.Fail(request, "no description of the MCU " + mcu + " beside the driver " + driverPath);
    return;
  }
  agdihost::Settings settings;
  settings.mcu = mcu;
  settings.windowTitle = "probexdap";
  settings.memory = agdihost::McuMemoryMap(driverPath, mcu);
  observer_ = std::make_unique<DapObserver>(channel_);
  host_ = std::make_unique<agdihost::Host>(driver_.Exports(), *observer_, settings);
  auto fail = [&](const std::string& why) {
    if (host_->Started())
      host_->End();
    host_.reset();
    channel_.Fail(request, why);
  };
  if (!host_->Bind(&error))
    return fail(error);
  host_->SetProgram(program_.Segments());
  if (download) {
    // The IDE's order: a download session of its own, then the debug session.
    agdihost::Outcome started = host_->Start(false);
    if (!started.ok())
      return fail("the driver could not connect to the probe (" + std::to_string(started.result) +
                  ")");
    agdihost::Outcome done = host_->Download();
    host_->End();
    if (!done.ok())
      return fail("the download failed (" + std::to_string(done.result) + ")");
  }
  agdihost::Outcome debug = host_->Start(true);
  if (!debug.ok())
    return fail("the driver could not start debugging (" + std::to_string(debug.result) + ")");
  view_ = std::make_unique<TargetView>(*host_);
  values_ = std::make_unique<ValueReader>(program_, *view_);
  stepper_ = std::make_unique<Stepper>(
      *host_, program_, pause_, [this](uint32_t address) { return IsBreakpoint(address); },
      [this] {
        std::lock_guard<std::mutex> lock(breakpointLock_);
        size_t used = hostBreakpoints_.size();
        size_t all = static_cast<size_t>(std::max(hardwareBreakpoints_, 0));
        return all > used ? all - used : size_t{0};
      });
  // Halted until configurationDone, so breakpoints set before it hold.
  attached_ = attach;
  state_ = State::Configuring;
  channel_.Respond(request);
  channel_.Event("initialized");
}

void Session::ConfigurationDone(const Json& request) {
  channel_.Respond(request);
  if (state_ != State::Configuring)
    return;
  if (attached_) {
    // Stays where the target is: at the reset vector, the entry; else paused.
    uint32_t pc = 0;
    bool atReset = view_->Pc(&pc) && (pc & 0xFFFF) == 0;
    state_ = State::Stopped;
    channel_.Event("stopped", {{"reason", atReset ? "entry" : "pause"},
                               {"threadId", kThreadId},
                               {"allThreadsStopped", true}});
    return;
  }
  if (!stopOnEntry_) {
    Resume(StepKind::Continue);
    return;
  }
  const auto* main = program_.Info().FunctionNamed("main");
  auto body = main ? program_.Info().BodyStart(*main) : std::nullopt;
  if (body) {
    Resume(StepKind::Continue, *body);
    return;
  }
  state_ = State::Stopped;
  channel_.Event("stopped",
                 {{"reason", "entry"}, {"threadId", kThreadId}, {"allThreadsStopped", true}});
}

void Session::EndConnection() {
  if (state_ == State::Running) {
    pause_ = true;
    host_->Stop();
  }
  JoinRun();
  if (host_ && host_->Started())
    host_->End();
}

void Session::Disconnect(const Json& request) {
  EndConnection();
  state_ = State::Ended;
  channel_.Respond(request);
  finished_ = true;
}

void Session::Terminate(const Json& request) {
  EndConnection();
  bool wasEnded = state_ == State::Ended;
  state_ = State::Ended;
  channel_.Respond(request);
  if (!wasEnded) {
    channel_.Event("exited", {{"exitCode", 0}});
    channel_.Event("terminated");
  }
}

void Session::Shutdown() {
  if (host_)
    EndConnection();
  JoinRun();
  finished_ = true;
}

// --- Running -----------------------------------------------------------------------------------

void Session::JoinRun() {
  if (run_.joinable())
    run_.join();
}

void Session::Resume(StepKind kind, std::optional<uint32_t> runTo, bool byInstruction) {
  JoinRun();
  pause_ = false;
  framesValid_ = false;
  view_->Invalidate();
  state_ = State::Running;
  run_ = std::thread([this, kind, runTo, byInstruction] {
    Finished(runTo           ? stepper_->RunTo(*runTo)
             : byInstruction ? stepper_->ByInstruction(kind)
                             : stepper_->Execute(kind));
  });
}

void Session::Finished(const StepOutcome& outcome) {
  view_->Invalidate();
  framesValid_ = false;
  if (outcome.reason == StepOutcome::Reason::Lost) {
    state_ = State::Ended;
    // The driver says why in a message box of its own; its text does not
    // reach the host.
    channel_.Event("output", {{"category", "important"},
                              {"output", "the connection to the probe was lost: the driver has "
                                         "released it\n"}});
    channel_.Event("terminated");
    return;
  }
  Json body = {{"reason", StopReasonText(outcome.reason)},
               {"threadId", kThreadId},
               {"allThreadsStopped", true}};
  if (outcome.reason == StepOutcome::Reason::Breakpoint)
    body["hitBreakpointIds"] = BreakpointIdsAt(outcome.pc);
  if (!outcome.text.empty())
    body["description"] = outcome.text;
  state_ = State::Stopped;
  channel_.Event("stopped", body);
}

void Session::Continue(const Json& request) {
  channel_.Respond(request, {{"allThreadsContinued", true}});
  Resume(StepKind::Continue);
}

void Session::Step(const Json& request, StepKind kind) {
  // "statement" and "line" both step by line: SDCC records lines only.
  std::string granularity = Argument<std::string>(request, "granularity", "line");
  channel_.Respond(request);
  Resume(kind, std::nullopt, granularity == "instruction");
}

void Session::Next(const Json& request) {
  Step(request, StepKind::Over);
}

void Session::StepIn(const Json& request) {
  Step(request, StepKind::In);
}

void Session::StepOut(const Json& request) {
  Step(request, StepKind::Out);
}

void Session::Pause(const Json& request) {
  if (state_ == State::Running) {
    pause_ = true;
    host_->Stop();
  }
  channel_.Respond(request);
}

void Session::Threads(const Json& request) {
  channel_.Respond(request, {{"threads", Json::array({{{"id", kThreadId}, {"name", "8051"}}})}});
}

// --- Breakpoints -------------------------------------------------------------------------------

bool Session::IsBreakpoint(uint32_t address) {
  std::lock_guard<std::mutex> lock(breakpointLock_);
  return hostBreakpoints_.count(address & 0xFFFF) != 0;
}

std::vector<int> Session::BreakpointIdsAt(uint32_t address) {
  std::lock_guard<std::mutex> lock(breakpointLock_);
  std::vector<int> ids;
  auto add = [&](const std::vector<UserBreakpoint>& list) {
    for (const auto& bp : list)
      if (bp.verified && bp.address == (address & 0xFFFF))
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

// --- The stack and the values ------------------------------------------------------------------

const std::vector<StackFrame>& Session::Frames() {
  if (!framesValid_) {
    frames_ = UnwindStack(program_, *view_);
    framesValid_ = true;
  }
  return frames_;
}

Json Session::SourceOf(const std::string& recorded) {
  Json source = {{"name", recorded}};
  std::string path = program_.SourcePath(recorded);
  if (!path.empty())
    source["path"] = path;
  return source;
}

void Session::StackTrace(const Json& request) {
  const auto& frames = Frames();
  if (frames.empty()) {
    channel_.Fail(request, "cannot read the target's PC");
    return;
  }
  size_t start = static_cast<size_t>(std::max(Argument<int>(request, "startFrame", 0), 0));
  size_t levels = static_cast<size_t>(std::max(Argument<int>(request, "levels", 0), 0));
  Json list = Json::array();
  for (size_t i = start; i < frames.size() && (levels == 0 || list.size() < levels); ++i) {
    const StackFrame& f = frames[i];
    uint32_t pc = f.pc & 0xFFFF;
    Json item = {{"id", static_cast<int>(i)},
                 {"name", f.function ? f.function->name : FormatMemoryReference({'c', pc})},
                 {"line", 0},
                 {"column", 0},
                 {"instructionPointerReference", Hex(pc, 4)}};
    // A caller's line is the one of its call, just before the return address.
    uint32_t at = i == 0 ? pc : pc - 1;
    const debuginfo::LineRecord* rec = program_.Info().LineAt(at);
    if (rec && f.function) {
      item["source"] = SourceOf(rec->file);
      item["line"] = rec->line;
      item["column"] = 1;
    }
    list.push_back(item);
  }
  channel_.Respond(request, {{"stackFrames", list}, {"totalFrames", frames.size()}});
}

void Session::Scopes(const Json& request) {
  int frame = Argument<int>(request, "frameId", 0);
  if (frame < 0 || static_cast<size_t>(frame) >= Frames().size()) {
    channel_.Fail(request, "no frame " + std::to_string(frame));
    return;
  }
  Json scopes = Json::array();
  scopes.push_back({{"name", "Locals"},
                    {"presentationHint", "locals"},
                    {"variablesReference", kLocalsReference + frame},
                    {"expensive", false}});
  scopes.push_back(
      {{"name", "Globals"}, {"variablesReference", kGlobalsReference}, {"expensive", false}});
  scopes.push_back({{"name", "Registers"},
                    {"presentationHint", "registers"},
                    {"variablesReference", kRegistersReference},
                    {"expensive", false}});
  channel_.Respond(request, {{"scopes", scopes}});
}

Json Session::VariableItem(const debuginfo::Symbol& symbol, const debuginfo::FrameContext& frame,
                           std::optional<uint8_t> framePointer) {
  std::string error;
  auto value = values_->Read(symbol, frame, framePointer, &error);
  Json item = {{"name", symbol.name},
               {"value", value ? *value : "<" + error + ">"},
               {"variablesReference", 0}};
  if (symbol.hasType)
    item["type"] = debuginfo::TypeName(symbol.type);
  return item;
}

std::vector<Json> Session::RegisterItems() {
  std::vector<Json> items;
  for (const char* name :
       {"r0", "r1", "r2", "r3", "r4", "r5", "r6", "r7", "a", "b", "sp", "psw", "dptr", "pc"}) {
    auto value = values_->Register(name);
    items.push_back(
        {{"name", name}, {"value", value ? *value : "<unreadable>"}, {"variablesReference", 0}});
  }
  return items;
}

void Session::Variables(const Json& request) {
  int reference = Argument<int>(request, "variablesReference", 0);
  const auto& info = program_.Info();
  Json list = Json::array();
  if (reference == kRegistersReference) {
    for (auto& item : RegisterItems())
      list.push_back(item);
  } else if (reference == kGlobalsReference) {
    uint32_t pc = Frames().empty() ? 0 : Frames()[0].pc & 0xFFFF;
    for (const auto& s : info.Symbols()) {
      // The SFRs and their bits that <8051.h> declares are the chip's, not
      // the program's: the Registers scope and readMemory show them.
      if (s.scope == debuginfo::SymbolScope::Local || !s.hasType || s.type.IsFunction() ||
          s.IsCompilerTemporary() || s.space == debuginfo::AddressSpace::Sfr ||
          s.space == debuginfo::AddressSpace::SfrBit)
        continue;
      list.push_back(VariableItem(s, {pc, true}, std::nullopt));
    }
  } else if (reference >= kLocalsReference &&
             static_cast<size_t>(reference - kLocalsReference) < Frames().size()) {
    size_t index = static_cast<size_t>(reference - kLocalsReference);
    const StackFrame& frame = Frames()[index];
    debuginfo::FrameContext context{frame.pc & 0xFFFF, index == 0};
    // A caller's locals are those at its call, just before the return address.
    uint32_t at = index == 0 ? context.pc : context.pc - 1;
    for (const debuginfo::Symbol* s : info.VisibleLocals(at))
      list.push_back(VariableItem(*s, context, frame.framePointer));
  } else {
    channel_.Fail(request, "no variables with reference " + std::to_string(reference));
    return;
  }
  channel_.Respond(request, {{"variables", list}});
}

void Session::Evaluate(const Json& request) {
  std::string expression = Argument<std::string>(request, "expression", "");
  while (!expression.empty() && std::isspace(static_cast<unsigned char>(expression.back())))
    expression.pop_back();
  while (!expression.empty() && std::isspace(static_cast<unsigned char>(expression.front())))
    expression.erase(0, 1);
  int index = Argument<int>(request, "frameId", 0);
  const auto& frames = Frames();
  if (frames.empty() || index < 0 || static_cast<size_t>(index) >= frames.size()) {
    channel_.Fail(request, "no frame " + std::to_string(index));
    return;
  }
  debuginfo::FrameContext context{frames[index].pc & 0xFFFF, index == 0};
  uint32_t at = index == 0 ? context.pc : context.pc - 1;
  if (const debuginfo::Symbol* s = program_.Info().Lookup(expression, at)) {
    std::string error;
    auto value = values_->Read(*s, context, frames[index].framePointer, &error);
    if (!value) {
      channel_.Fail(request, expression + ": " + error);
      return;
    }
    Json body = {{"result", *value}, {"variablesReference", 0}};
    if (s->hasType)
      body["type"] = debuginfo::TypeName(s->type);
    channel_.Respond(request, body);
    return;
  }
  if (auto value = values_->Register(expression)) {
    channel_.Respond(request, {{"result", *value}, {"variablesReference", 0}});
    return;
  }
  channel_.Fail(request, "no variable or register named \"" + expression + "\" here");
}

// --- Memory and code ---------------------------------------------------------------------------

void Session::ReadMemory(const Json& request) {
  std::string text = Argument<std::string>(request, "memoryReference", "");
  auto ref = ParseMemoryReference(text);
  if (!ref) {
    channel_.Fail(request, "not a memory reference: \"" + text +
                               "\" (write x:0x100, d:0x30, i:0x80, p:0x10 or c:0x100)");
    return;
  }
  int64_t offset = Argument<int64_t>(request, "offset", 0);
  int64_t count = Argument<int64_t>(request, "count", 0);
  int64_t first = static_cast<int64_t>(ref->address) + offset;
  int64_t size = SpaceSize(ref->space);
  if (count < 0 || first < 0 || first >= size) {
    channel_.Fail(request, "outside the space of " + text);
    return;
  }
  int64_t readable = std::min(count, size - first);
  std::vector<uint8_t> bytes;
  MemoryReference at{ref->space, static_cast<uint32_t>(first)};
  if (!view_->Read(ref->space, at.address, static_cast<uint32_t>(readable), &bytes)) {
    channel_.Respond(request, {{"address", FormatMemoryReference(at)}, {"unreadableBytes", count}});
    return;
  }
  Json body = {{"address", FormatMemoryReference(at)}, {"data", Base64(bytes)}};
  if (readable < count)
    body["unreadableBytes"] = count - readable;
  channel_.Respond(request, body);
}

const std::vector<uint32_t>& Session::InstructionStarts() {
  if (instructionStarts_.empty()) {
    // Linear from each segment's start: SDCC puts no data between functions.
    for (const auto& segment : program_.Segments()) {
      uint32_t a = segment.address;
      while (a < segment.End() && a < 0x10000) {
        instructionStarts_.push_back(a);
        auto ins = program_.Decode(a);
        a += ins ? ins->length : 1;
      }
    }
  }
  return instructionStarts_;
}

void Session::Disassemble(const Json& request) {
  std::string text = Argument<std::string>(request, "memoryReference", "");
  auto ref = ParseMemoryReference(text);
  if (!ref || ref->space != 'c') {
    channel_.Fail(request, "not a code address: \"" + text + "\"");
    return;
  }
  int64_t address = static_cast<int64_t>(ref->address) + Argument<int64_t>(request, "offset", 0);
  int64_t instructionOffset = Argument<int64_t>(request, "instructionOffset", 0);
  int64_t count = std::clamp<int64_t>(Argument<int64_t>(request, "instructionCount", 0), 0, 4096);
  const auto& starts = InstructionStarts();
  // The instruction at or after the address; before the image, index 0.
  auto it = std::lower_bound(starts.begin(), starts.end(),
                             static_cast<uint32_t>(std::max<int64_t>(address, 0)));
  int64_t index = (it - starts.begin()) + instructionOffset;
  const auto& info = program_.Info();
  Json list = Json::array();
  for (int64_t i = index; i < index + count; ++i) {
    if (i < 0 || i >= static_cast<int64_t>(starts.size())) {
      // Outside the image: placeholders keep the count the client asked for.
      list.push_back(
          {{"address", Hex(0, 4)}, {"instruction", "??"}, {"presentationHint", "invalid"}});
      continue;
    }
    uint32_t a = starts[static_cast<size_t>(i)];
    auto ins = program_.Decode(a);
    Json item = {{"address", Hex(a, 4)}, {"instruction", ins ? ins->text : "??"}};
    std::string bytes;
    for (uint32_t k = 0; ins && k < ins->length; ++k) {
      char b[4];
      std::snprintf(b, sizeof b, k ? " %02X" : "%02X",
                    static_cast<unsigned>(program_.CodeByte(a + k).value_or(0)) & 0xFFu);
      bytes.append(b);
    }
    item["instructionBytes"] = bytes;
    if (const auto* f = info.FunctionAt(a); f && f->start == a)
      item["symbol"] = f->name;
    if (info.Lines().IsLineStart(a)) {
      if (const auto* rec = info.LineAt(a)) {
        item["location"] = SourceOf(rec->file);
        item["line"] = rec->line;
      }
    }
    list.push_back(item);
  }
  channel_.Respond(request, {{"instructions", list}});
}

const Session::Request* Session::FindRequest(const std::string& command) {
  static const Request kRequests[] = {
      {"initialize", Needs::Nothing, &Session::Initialize},
      {"launch", Needs::Nothing, &Session::Launch},
      {"attach", Needs::Nothing, &Session::Attach},
      {"setBreakpoints", Needs::Launch, &Session::SetBreakpoints},
      {"setFunctionBreakpoints", Needs::Launch, &Session::SetFunctionBreakpoints},
      {"setInstructionBreakpoints", Needs::Launch, &Session::SetInstructionBreakpoints},
      {"configurationDone", Needs::Launch, &Session::ConfigurationDone},
      {"threads", Needs::Nothing, &Session::Threads},
      {"continue", Needs::Halted, &Session::Continue},
      {"next", Needs::Halted, &Session::Next},
      {"stepIn", Needs::Halted, &Session::StepIn},
      {"stepOut", Needs::Halted, &Session::StepOut},
      {"pause", Needs::Launch, &Session::Pause},
      {"stackTrace", Needs::Halted, &Session::StackTrace},
      {"scopes", Needs::Halted, &Session::Scopes},
      {"variables", Needs::Halted, &Session::Variables},
      {"evaluate", Needs::Halted, &Session::Evaluate},
      {"readMemory", Needs::Halted, &Session::ReadMemory},
      {"disassemble", Needs::Launch, &Session::Disassemble},
      {"disconnect", Needs::Nothing, &Session::Disconnect},
      {"terminate", Needs::Nothing, &Session::Terminate},
  };
  for (const auto& r : kRequests)
    if (command == r.command)
      return &r;
  return nullptr;
}

} // namespace probexdap
