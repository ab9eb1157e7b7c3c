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

#include "CallStack.h"
#include "Channel.h"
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
  void Disconnect(const Json& request);
  void Terminate(const Json& request);

  // Launch and attach: attach neither downloads nor resets.
  void Start(const Json& request, bool attach);

  // Running.
  void Resume(StepKind kind, std::optional<uint32_t> runTo = std::nullopt,
              bool byInstruction = false);
  void Step(const Json& request, StepKind kind);
  void Finished(const StepOutcome& outcome);
  void JoinRun();
  void EndConnection();
  bool IsBreakpoint(uint32_t address);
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
  };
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
