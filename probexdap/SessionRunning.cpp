// The session's requests that run the target: continue, the steps, pause.
#include "Session.h"

#include "RequestArguments.h"

namespace probexdap {

namespace {

// Any reason not listed, including a pause, is reported as "pause"; Finished handles Lost before
// this is reached.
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

// --- Running -----------------------------------------------------------------------------------

void Session::JoinRun() {
  // A joinable std::thread must be joined before it is assigned a new thread, or the program
  // terminates; Resume and Restart call this first.
  if (run_.joinable())
    run_.join();
}

void Session::Resume(StepKind kind, std::optional<uint32_t> runTo, bool byInstruction) {
  JoinRun();
  // Cached frames, memory and the stopped breakpoints are dropped before the new run begins, so
  // nothing from the last stop survives into the next one.
  pause_ = false;
  stoppedBreakpoints_.clear();
  framesValid_ = false;
  view_->Invalidate();
  state_ = State::Running;
  // The run goes on its own thread so that requests such as Pause are still served. runTo takes
  // precedence over byInstruction.
  run_ = std::thread([this, kind, runTo, byInstruction] {
    Finished(runTo           ? stepper_->RunTo(*runTo)
             : byInstruction ? stepper_->ByInstruction(kind)
                             : stepper_->Execute(kind));
  });
}

void Session::Finished(const StepOutcome& outcome) {
  view_->Invalidate();
  framesValid_ = false;
  // A lost probe ends the session: terminated is sent instead of stopped.
  if (outcome.reason == StepOutcome::Reason::Lost) {
    state_ = State::Ended;
    // The driver says why in a message box of its own, read back here.
    std::string said = DriverSaid();
    channel_.Event("output",
                   {{"category", "important"},
                    {"output", "the connection to the probe was lost: " +
                                   (said.empty() ? "the driver has released it" : said) + "\n"}});
    channel_.Event("terminated");
    return;
  }
  ForwardDriverBoxes();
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
  // The response goes out before the run starts, so it always comes before the stopped event.
  channel_.Respond(request, {{"allThreadsContinued", true}});
  Resume(StepKind::Continue);
}

void Session::Step(const Json& request, StepKind kind) {
  // "statement" and "line" both step by line: SDCC records lines only.
  std::string granularity = Argument<std::string>(request, "granularity", "line");
  // Any granularity other than "instruction" steps by line.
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
  // A pause only signals a run in progress. The stopped event comes later, from Finished, when the
  // run thread ends.
  if (state_ == State::Running) {
    pause_ = true;
    host_->Stop();
  }
  channel_.Respond(request);
}

void Session::Threads(const Json& request) {
  // The target is shown to the client as a single thread, kThreadId.
  channel_.Respond(request, {{"threads", Json::array({{{"id", kThreadId}, {"name", "8051"}}})}});
}

} // namespace probexdap
