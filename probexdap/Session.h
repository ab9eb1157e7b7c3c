#pragma once
// One debug session: the DAP requests, from one table, over the host library,
// the program's debug information and the stepper. Requests are handled on
// the reading thread; runs and steps go to a run thread that sends `stopped`
// when the target halts, so `pause` is answered while the target runs.
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BreakpointRules.h"
#include "CallStack.h"
#include "Channel.h"
#include "DriverBoxes.h"
#include "Evaluator.h"
#include "Program.h"
#include "Stepper.h"
#include "TargetView.h"
#include "Values.h"
#include "agdihost/DriverModule.h"
#include "agdihost/Host.h"

namespace probexdap {

class Session {
public:
  explicit Session(Channel& channel) : channel_(channel) {}
  ~Session();

  // One message's body as it arrived.
  void Handle(const std::string& body);
  // The client is gone (end of input): stop the target and end the connection.
  void Shutdown();
  bool Finished() const { return finished_; }

  // An expression in the scope of frame `frameIndex` (0: innermost) of the
  // stop; none with `error` saying what is wrong. Reads through the stop's
  // view: call it where the requests run, with the target halted.
  std::optional<EvaluatedValue> EvaluateIn(const std::string& expression, int frameIndex,
                                           std::string* error);

  struct Request; // a table entry (Session.cpp)

private:
  enum class State { Idle, Configuring, Stopped, Running, Ended };
  static const Request* FindRequest(const std::string& command);

  // Requests.
  void Initialize(const Json& request);
  void Launch(const Json& request);
  void Attach(const Json& request);
  void SetBreakpoints(const Json& request);
  void SetFunctionBreakpoints(const Json& request);
  void SetInstructionBreakpoints(const Json& request);
  void ConfigurationDone(const Json& request);
  void Threads(const Json& request);
  void Continue(const Json& request);
  void Next(const Json& request);
  void StepIn(const Json& request);
  void StepOut(const Json& request);
  void Pause(const Json& request);
  void StackTrace(const Json& request);
  void Scopes(const Json& request);
  void Variables(const Json& request);
  void Evaluate(const Json& request);
  void SetVariable(const Json& request);
  void SetExpression(const Json& request);
  void WriteMemory(const Json& request);
  void ReadMemory(const Json& request);
  void Disassemble(const Json& request);
  void Restart(const Json& request);
  void LoadedSources(const Json& request);
  void Disconnect(const Json& request);
  void Terminate(const Json& request);

  // Launch and attach: attach neither downloads nor resets.
  void Start(const Json& request, bool attach);
  // The program, debug information and source folders a launch names.
  static ProgramFiles ProgramFilesOf(const Json& request);
  // The driver's download session (when `download`), then its debug start;
  // false with the reason.
  bool Connect(bool download, std::string* why);
  // After configurationDone or a restart: to main's first line, or running.
  void Go();

  // Running.
  void Resume(StepKind kind, std::optional<uint32_t> runTo = std::nullopt,
              bool byInstruction = false);
  void Step(const Json& request, StepKind kind);
  void Finished(const StepOutcome& outcome);
  void JoinRun();
  void EndConnection();
  // What the driver's message boxes said since the last look, one line each
  // ("" when nothing), and the same sent to the client as output.
  std::string DriverSaid();
  void ForwardDriverBoxes();
  bool IsBreakpoint(uint32_t address);
  // On the run thread, where the target reached the user breakpoints at
  // `address`: their conditions and hit counts, their log messages printed;
  // whether one of them stops the target.
  bool BreakpointReached(uint32_t address);
  std::vector<int> BreakpointIdsAt(uint32_t address);

  // Values.
  const std::vector<StackFrame>& Frames();
  // What a variables reference holds; false with `error` for a stale or
  // unknown one. `frame`: whose scope names the values.
  bool ContainerValues(int reference, std::vector<NamedValue>* out, size_t* frame,
                       std::string* error);
  // A variable as the client shows it; expandable values get a reference.
  Json ValueItem(const NamedValue& named, size_t frame, int parent);
  Json WrittenValue(const cvalues::Value& target, const std::string& name, size_t frame,
                    const std::string& evaluateName);
  std::optional<cvalues::Value> EvaluateValue(const std::string& expression, int frameIndex,
                                              std::string* error);
  // After a write: the client's other views of values and memory refresh.
  void Changed(char space, uint32_t address, uint32_t count);
  void Changed(const cvalues::Value& target);
  bool clientRefreshes_ = false;
  bool clientWatchesMemory_ = false;
  Json SourceOf(const std::string& recorded);
  const std::vector<uint32_t>& InstructionStarts();

  Channel& channel_;
  DriverBoxes driverBoxes_;
  std::atomic<State> state_{State::Idle};
  bool finished_ = false;
  bool stopOnEntry_ = false;
  bool attached_ = false;

  agdihost::DriverModule driver_;
  std::unique_ptr<agdihost::Observer> observer_;
  std::unique_ptr<agdihost::Host> host_;
  Program program_;
  std::unique_ptr<TargetView> view_;
  std::unique_ptr<ValueReader> values_;
  std::unique_ptr<Stepper> stepper_;
  int hardwareBreakpoints_ = 2;

  std::thread run_;
  std::atomic<bool> pause_{false};
  std::vector<StackFrame> frames_;
  bool framesValid_ = false;
  std::vector<uint32_t> instructionStarts_;

  // A breakpoint of the client's (by line, function or instruction).
  struct UserBreakpoint {
    int id = 0;
    int line = 0;
    uint32_t address = 0;
    bool verified = false;
    BreakpointRule rule;
  };
  // The client's breakpoints from its arguments, each answered by an item;
  // `ids` are given again in order (a restart keeps the client's numbers).
  Json PlaceLineBreakpoints(const Json& args, std::vector<int> ids = {});
  Json PlaceFunctionBreakpoints(const Json& args, std::vector<int> ids = {});
  Json PlaceInstructionBreakpoints(const Json& args, std::vector<int> ids = {});
  int NextId(std::vector<int>& ids);
  // What the client last set, for placing again on a changed program.
  struct BreakpointArguments {
    std::map<std::string, Json> lines; // by recorded file
    Json functions;
    Json instructions;
  } breakpointArguments_;
  Json launchArguments_;
  ProgramFiles programFiles_;
  // The file's size and a hash of its contents; empty when unreadable.
  static std::string FileContentsKey(const std::string& path);
  std::string downloadedKey_; // the program file's contents at the last download
  // The rule of a breakpoint from the client's arguments; false with the
  // reason in `item` when it cannot be kept.
  static bool ReadRule(const Json& arguments, BreakpointRule* rule, Json& item);
  // Under breakpointLock_: every breakpoint list, for walking all of them.
  std::vector<std::vector<UserBreakpoint>*> AllBreakpointLists();
  std::vector<int> stoppedBreakpoints_; // the run thread's: those that stopped it
  // Under breakpointLock_: the list's hardware breakpoints given back, and
  // one placed at bp.address (item says why not).
  void Release(std::vector<UserBreakpoint>& list);
  void Place(UserBreakpoint& bp, Json& item);
  struct HostBreakpoint {
    int hostId = 0;
    int uses = 0;
  };
  std::mutex breakpointLock_; // the run thread asks IsBreakpoint
  std::map<std::string, std::vector<UserBreakpoint>> lineBreakpoints_; // by recorded file
  std::vector<UserBreakpoint> functionBreakpoints_;
  std::vector<UserBreakpoint> instructionBreakpoints_;
  std::map<uint32_t, HostBreakpoint> hostBreakpoints_; // by code address
  int nextBreakpointId_ = 1;
};

} // namespace probexdap
