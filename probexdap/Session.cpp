/*
 * Dispatches each DAP message through one table of requests, each entry naming the least state it
 * needs (nothing, a launched program, or a halted target), and handles the start and end of a
 * session. Launch and attach share Start: it loads the program and the driver, reads the chip's
 * count of hardware breakpoints, builds the host and connects, then builds the target view, value
 * reader and stepper over it, leaving the session Configuring. configurationDone then either
 * reports where an attached target stands or calls Go. Disconnect, terminate and Shutdown all go
 * through EndConnection, which halts a running target, joins the run thread and ends the driver's
 * session.
 */
#include "Session.h"

#include <algorithm>
#include <cctype>

#include "McuDescription.h"
#include "RequestArguments.h"
#include "Values.h"
#include "agdihost/MemoryMap.h"

namespace probexdap {

namespace {

// The driver's output window, the progress of a download, and the loss of
// the connection, as the client sees them.
class DapObserver : public agdihost::Observer {
public:
  explicit DapObserver(Channel& channel) : channel_(channel) {}
  // Each piece of the driver's text becomes one console output event; the second argument is not
  // used.
  void DriverText(std::string_view text, bool) override {
    channel_.Event("output", {{"category", "console"}, {"output", std::string(text)}});
  }

private:
  Channel& channel_;
};

} // namespace

// --- The request table ------------------------------------------------------------------------

enum class Needs { Nothing, Launch, Halted };

// A command's name, the state Handle checks before calling it, and the member that answers it.
struct Session::Request {
  const char* command;
  Needs needs;
  void (Session::*handle)(const Json& request);
};

// Destruction ends the driver's connection and joins the run thread even when the client never
// sent disconnect.
Session::~Session() {
  Shutdown();
}

// Parses, checks and dispatches one message; JSON errors are answered with channel_.Fail instead
// of propagating, so one bad message does not end the session.
void Session::Handle(const std::string& body) {
  Json request;
  try {
    request = Json::parse(body);
  } catch (const Json::exception& e) {
    // There is no parsed request to refer to, so Fail is given an empty object.
    channel_.Fail(Json::object(), std::string("a message that is not JSON: ") + e.what());
    return;
  }
  // For example {"type":"request","seq":1} without a command, or with a seq of 1.5, fails here.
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
  // One snapshot of the atomic state, so the three checks below all judge the same value.
  State state = state_;
  // Needs::Launch and Needs::Halted both need a host and a state past Idle: setBreakpoints before
  // launch fails here.
  if (entry->needs != Needs::Nothing && (!host_ || state == State::Idle)) {
    channel_.Fail(request, "no program is launched");
    return;
  }
  // After disconnect or terminate only the Needs::Nothing requests are still answered.
  if (state == State::Ended && entry->needs != Needs::Nothing) {
    channel_.Fail(request, "the debug session has ended");
    return;
  }
  // Halted requests are refused only while Running: Configuring and Stopped both count as halted,
  // so stackTrace works before configurationDone.
  if (entry->needs == Needs::Halted && state == State::Running) {
    channel_.Fail(request, "the target is running (pause it first)");
    return;
  }
  // Handlers read arguments with at() and get<T>(), which throw on missing or mistyped fields;
  // those become a failed response naming the command.
  try {
    (this->*entry->handle)(request);
  } catch (const Json::exception& e) {
    channel_.Fail(request, "bad arguments for \"" + command + "\": " + e.what());
  }
}

// --- Start and end -----------------------------------------------------------------------------

void Session::Initialize(const Json& request) {
  // Whether the client refreshes its views when told that values changed.
  clientRefreshes_ = Argument<bool>(request, "supportsInvalidatedEvent", false);
  clientWatchesMemory_ = Argument<bool>(request, "supportsMemoryEvent", false);
  // What this adapter really does; nothing more is announced.
  channel_.Respond(request, {{"supportsConfigurationDoneRequest", true},
                             {"supportsEvaluateForHovers", true},
                             {"supportsReadMemoryRequest", true},
                             {"supportsDisassembleRequest", true},
                             {"supportsTerminateRequest", true},
                             {"supportsRestartRequest", true},
                             {"supportsLoadedSourcesRequest", true},
                             {"supportsFunctionBreakpoints", true},
                             {"supportsInstructionBreakpoints", true},
                             {"supportsSteppingGranularity", true},
                             {"supportsConditionalBreakpoints", true},
                             {"supportsHitConditionalBreakpoints", true},
                             {"supportsLogPoints", true},
                             {"supportsSetVariable", true},
                             {"supportsSetExpression", true},
                             {"supportsWriteMemoryRequest", true}});
}

void Session::Launch(const Json& request) {
  Start(request, false);
}

void Session::Attach(const Json& request) {
  Start(request, true);
}

// Absent or null arguments give empty strings and an empty folder list, which Program::Load treats
// as its defaults.
ProgramFiles Session::ProgramFilesOf(const Json& request) {
  ProgramFiles files;
  files.program = Argument<std::string>(request, "program", "");
  files.debugInfo = Argument<std::string>(request, "debugInfo", "");
  files.sourceDirs = Argument<std::vector<std::string>>(request, "sourceDirs", {});
  return files;
}

void Session::Start(const Json& request, bool attach) {
  // A second launch or attach fails while a host exists.
  if (host_) {
    channel_.Fail(request, "a program is launched already");
    return;
  }
  ProgramFiles files = ProgramFilesOf(request);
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
  // Kept before loading, so Connect can key the download on the program file.
  programFiles_ = files;
  if (!program_.Load(files, &error)) {
    channel_.Fail(request, error);
    return;
  }
  if (!driver_.Load(driverPath, &error)) {
    channel_.Fail(request, "cannot load the driver: " + error);
    return;
  }
  // Hardware breakpoints of the MCU, from its description beside the driver.
  std::optional<McuDescription> description = agdihost::McuBesideDriver(driverPath, mcu);
  // A missing description gives 0, and fails the same way as a description that lists no
  // breakpoints.
  hardwareBreakpoints_ = description ? description->BpNum : 0;
  if (hardwareBreakpoints_ <= 0) {
    channel_.Fail(request, "no description of the MCU " + mcu + " beside the driver " + driverPath);
    return;
  }
  agdihost::Settings settings;
  settings.mcu = mcu;
  settings.windowTitle = "probexdap";
  settings.memory = agdihost::McuMemoryMap(driverPath, mcu);
  // The observer is made before the host, which is given a reference to it.
  observer_ = std::make_unique<DapObserver>(channel_);
  host_ = std::make_unique<agdihost::Host>(driver_.Exports(), *observer_, settings);
  // The undo for every failure below: ends a started driver session, drops the host so a later
  // launch may try again, and appends what the driver's message boxes said, as in "why: said".
  auto fail = [&](const std::string& why) {
    if (host_->Started())
      host_->End();
    host_.reset();
    std::string said = DriverSaid();
    channel_.Fail(request, said.empty() ? why : why + ": " + said);
  };
  if (!host_->Bind(&error))
    return fail(error);
  // Bind comes first; the image's segments are handed over before Connect downloads them.
  host_->SetProgram(program_.Segments());
  if (!Connect(download, &error))
    return fail(error);
  // The launch's arguments as given, or an empty object when it had none.
  launchArguments_ = request.value("arguments", Json::object());
  view_ = std::make_unique<TargetView>(*host_);
  values_ = std::make_unique<ValueReader>(program_, *view_);
  // The stepper is told how many hardware breakpoints are free: with 4 on the chip and 3 host
  // breakpoints set it gets 1, and 0 if the set ones ever reach the total.
  stepper_ = std::make_unique<Stepper>(
      *host_, program_, pause_, [this](uint32_t address) { return IsBreakpoint(address); },
      [this] {
        // Locked because hostBreakpoints_ is changed by request handlers while the stepper asks on
        // the run thread.
        std::lock_guard<std::mutex> lock(breakpointLock_);
        size_t used = hostBreakpoints_.size();
        size_t all = static_cast<size_t>(std::max(hardwareBreakpoints_, 0));
        return all > used ? all - used : size_t{0};
      });
  // Whether a user breakpoint really stops the target is decided by BreakpointReached.
  stepper_->OnBreakpointReached([this](uint32_t address) { return BreakpointReached(address); });
  // Halted until configurationDone, so breakpoints set before it hold.
  attached_ = attach;
  // Configuring is set before the response, so the breakpoint requests that follow are accepted.
  state_ = State::Configuring;
  channel_.Respond(request);
  ForwardDriverBoxes();
  // initialized goes after the response and the forwarded driver boxes, once the host can place
  // breakpoints.
  channel_.Event("initialized");
}

bool Session::Connect(bool download, std::string* why) {
  if (download) {
    // The IDE's order: a download session of its own, then the debug session.
    agdihost::Outcome started = host_->Start(false);
    if (!started.ok()) {
      *why = "the driver could not connect to the probe (" + std::to_string(started.result) + ")";
      return false;
    }
    agdihost::Outcome done = host_->Download();
    host_->End();
    if (!done.ok()) {
      *why = "the download failed (" + std::to_string(done.result) + ")";
      return false;
    }
    // Only a successful download records the program file's key.
    downloadedKey_ = FileContentsKey(programFiles_.program);
  }
  agdihost::Outcome debug = host_->Start(true);
  if (!debug.ok()) {
    *why = "the driver could not start debugging (" + std::to_string(debug.result) + ")";
    return false;
  }
  return true;
}

void Session::ConfigurationDone(const Json& request) {
  // The response comes first; a repeated configurationDone, or one outside Configuring, does
  // nothing else.
  channel_.Respond(request);
  if (state_ != State::Configuring)
    return;
  if (attached_) {
    // Stays where the target is: at the reset vector, the entry; else paused.
    uint32_t pc = 0;
    // A 16-bit PC of 0 in any page counts as the reset vector: 0x010000 gives "entry"; a PC that
    // cannot be read gives "pause".
    bool atReset = view_->Pc(&pc) && (pc & 0xFFFF) == 0;
    state_ = State::Stopped;
    channel_.Event("stopped", {{"reason", atReset ? "entry" : "pause"},
                               {"threadId", kThreadId},
                               {"allThreadsStopped", true}});
    return;
  }
  Go();
}

// Runs freely, or with stopOnEntry to main's first line after its prologue.
void Session::Go() {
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
  // Without main or its code the target stays where it is, and the stop is still reported as the
  // entry.
  state_ = State::Stopped;
  channel_.Event("stopped",
                 {{"reason", "entry"}, {"threadId", kThreadId}, {"allThreadsStopped", true}});
}

// Trims trailing whitespace, skips empty boxes and joins the rest with "; ": boxes "Timeout\r\n"
// and "  " give "Timeout".
std::string Session::DriverSaid() {
  std::string said;
  for (const auto& box : driverBoxes_.TakeNew()) {
    std::string text = box.text;
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
      text.pop_back();
    if (text.empty())
      continue;
    if (!said.empty())
      said += "; ";
    said += text;
  }
  return said;
}

void Session::ForwardDriverBoxes() {
  for (const auto& box : driverBoxes_.TakeNew())
    channel_.Event("output", {{"category", "important"},
                              {"output", "[" + box.caption + "] " + box.text + "\n"}});
}

// Halts a running target with pause_ raised before joining the run thread, then ends the driver's
// session if one is started; host_ itself is kept.
void Session::EndConnection() {
  if (state_ == State::Running) {
    pause_ = true;
    host_->Stop();
  }
  JoinRun();
  // host_ is null when disconnect comes before any launch.
  if (host_ && host_->Started())
    host_->End();
}

// Sends no exited or terminated event; finished_ marks the session done for Finished.
void Session::Disconnect(const Json& request) {
  EndConnection();
  state_ = State::Ended;
  channel_.Respond(request);
  finished_ = true;
}

void Session::Terminate(const Json& request) {
  EndConnection();
  // A second terminate, or one after disconnect, sends no second exited and terminated; the exit
  // code is always 0.
  bool wasEnded = state_ == State::Ended;
  state_ = State::Ended;
  channel_.Respond(request);
  if (!wasEnded) {
    channel_.Event("exited", {{"exitCode", 0}});
    channel_.Event("terminated");
  }
}

void Session::Shutdown() {
  // With no host there is no connection to end, but the run thread is still joined.
  if (host_)
    EndConnection();
  JoinRun();
  finished_ = true;
}

const Session::Request* Session::FindRequest(const std::string& command) {
  // 26 distinct names searched in order; pause needs only a launch so it passes while the target
  // runs.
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
      {"setVariable", Needs::Halted, &Session::SetVariable},
      {"setExpression", Needs::Halted, &Session::SetExpression},
      {"readMemory", Needs::Halted, &Session::ReadMemory},
      {"writeMemory", Needs::Halted, &Session::WriteMemory},
      {"disassemble", Needs::Launch, &Session::Disassemble},
      {"restart", Needs::Launch, &Session::Restart},
      {"loadedSources", Needs::Launch, &Session::LoadedSources},
      {"disconnect", Needs::Nothing, &Session::Disconnect},
      {"terminate", Needs::Nothing, &Session::Terminate},
  };
  for (const auto& r : kRequests)
    if (command == r.command)
      return &r;
  // Handle answers an unknown command with a failure naming it.
  return nullptr;
}

} // namespace probexdap
