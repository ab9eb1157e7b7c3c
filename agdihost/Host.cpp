#include "agdihost/Host.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>

namespace agdihost {

namespace {

Host* g_host = nullptr;

// Sends the stop request from a second thread after a delay, unless the
// call it guards ends first: the IDE stops a run this way.
class StopTimer {
public:
  StopTimer(uint32_t delayMs, Host& host) {
    if (delayMs == 0)
      return;
    thread_ = std::thread([this, delayMs, &host] {
      std::unique_lock<std::mutex> lock(lock_);
      if (changed_.wait_for(lock, std::chrono::milliseconds(delayMs), [this] { return done_; }))
        return;
      lock.unlock();
      sent_ = true;
      result_ = host.Stop();
    });
  }
  ~StopTimer() { Finish(); }
  void Finish() {
    {
      std::lock_guard<std::mutex> lock(lock_);
      done_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable())
      thread_.join();
  }
  bool Sent() const { return sent_; }
  uint32_t Result() const { return result_; }

private:
  std::thread thread_;
  std::mutex lock_;
  std::condition_variable changed_;
  bool done_ = false;
  std::atomic<bool> sent_{false};
  std::atomic<uint32_t> result_{0};
};

std::string FixedText(const uint8_t* bytes, size_t size) {
  size_t n = 0;
  while (n < size && bytes[n])
    ++n;
  std::string text(reinterpret_cast<const char*>(bytes), n);
  while (!text.empty() && text.back() == ' ')
    text.pop_back();
  return text;
}

} // namespace

// Holds the call lock for one driver call (or a few that belong together);
// on release, carries out the breakpoint changes queued meanwhile.
class Host::CallScope {
public:
  explicit CallScope(Host& host) : host_(host), lock_(host.callLock_) {
    host_.owner_ = std::this_thread::get_id();
  }
  ~CallScope() {
    host_.owner_ = std::thread::id();
    lock_.unlock();
    host_.DrainPending();
  }
  CallScope(const CallScope&) = delete;
  CallScope& operator=(const CallScope&) = delete;

private:
  Host& host_;
  std::unique_lock<std::mutex> lock_;
};

Host::Host(const DriverExports& driver, Observer& observer, Settings settings)
    : driver_(driver), observer_(observer), settings_(std::move(settings)) {
  g_host = this;
  segments_.push_back({0, 0, nullptr});
}

Host::~Host() {
  window_.reset();
  if (g_host == this)
    g_host = nullptr;
}

bool Host::Bind(std::string* error) {
  if (!window_)
    window_ = platform::HostWindow::Create(
        settings_.windowTitle, [this](uint32_t message, uintptr_t wParam, intptr_t lParam) {
          return OnMessage(message, wParam, lParam);
        });
  if (!window_ || !window_->Handle()) {
    *error = "cannot create the host window";
    return false;
  }
  CallScope call(*this);
  driver_.init(agdi::kInitParentWindow, window_->Handle());
  driver_.init(agdi::kInitMessageNumber,
               reinterpret_cast<void*>(uintptr_t{settings_.messageNumber}));
  driver_.init(agdi::kInitCallback, reinterpret_cast<void*>(&Host::CallbackEntry));
  driver_.init(agdi::kInitBreakpointList, breakpoints_.HeadAddress());
  driver_.init(agdi::kInitCurrentPc, &currentPc_);
  driver_.init(agdi::kInitMenu, &menu_);
  return true;
}

// --- Callback and window messages ----------------------------------------------------

void* Host::CallbackEntry(uint32_t code, void* argument) {
  return g_host ? g_host->Callback(code, argument) : nullptr;
}

void* Host::Callback(uint32_t code, void* argument) {
  switch (code) {
  case agdi::kCallbackDeviceInfo: {
    auto* buffer = static_cast<uint8_t*>(argument);
    if (!buffer)
      return nullptr;
    // Byte 0 up to byte 63 for the device text, the MCU name from byte 64.
    size_t textRoom = agdi::kDeviceInfoMcuOffset - agdi::kDeviceInfoTextOffset - 1;
    size_t mcuRoom = agdi::kDeviceInfoSize - agdi::kDeviceInfoMcuOffset - 1;
    std::memcpy(buffer + agdi::kDeviceInfoTextOffset, settings_.deviceText.data(),
                std::min(settings_.deviceText.size(), textRoom));
    std::memcpy(buffer + agdi::kDeviceInfoMcuOffset, settings_.mcu.data(),
                std::min(settings_.mcu.size(), mcuRoom));
    return nullptr;
  }
  case agdi::kCallbackNextSegment:
    return NextSegment(argument);
  case agdi::kCallbackProgress: {
    if (!argument)
      return nullptr;
    auto* record = static_cast<const agdi::ProgressRecord*>(argument);
    if (record->job == agdi::kProgressJobBegin)
      observer_.ProgressBegin(record->label ? record->label : "");
    else if (record->job == agdi::kProgressJobSet)
      observer_.ProgressSet(record->position);
    else if (record->job == agdi::kProgressJobEnd)
      observer_.ProgressEnd();
    return nullptr;
  }
  case agdi::kCallbackRegisterView:
    viewGiven_ = static_cast<const agdi::RegisterViewDescription*>(argument);
    if (argument)
      view_ = *viewGiven_;
    observer_.RegisterViewGiven();
    return nullptr;
  case agdi::kCallbackCommandText:
    observer_.CommandText(argument ? static_cast<const char*>(argument) : "", true);
    return nullptr;
  default:
    return nullptr;
  }
}

void* Host::NextSegment(const void* previous) {
  if (!previous)
    return segments_.data();
  for (size_t i = 0; i + 1 < segments_.size(); ++i)
    if (&segments_[i] == previous)
      return &segments_[i + 1];
  return &segments_.back(); // not ours: the end
}

intptr_t Host::OnMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (message != settings_.messageNumber)
    return 0;
  switch (wParam) {
  case agdi::kMessageDownloadText:
  case agdi::kMessageText:
    if (lParam)
      observer_.DriverText(reinterpret_cast<const char*>(lParam),
                           wParam == agdi::kMessageDownloadText);
    return 0;
  case agdi::kMessageLost:
    lost_ = true;
    observer_.ConnectionLost();
    return 0;
  case agdi::kMessageSerial:
    if (lParam)
      observer_.Serial(*reinterpret_cast<const agdi::SerialRecord*>(lParam));
    return 0;
  default:
    observer_.OtherMessage(wParam);
    return 0;
  }
}

bool Host::TakeLostNotice() {
  if (window_)
    window_->Flush();
  bool lost = lost_.exchange(false);
  if (lost) {
    started_ = false;
    debugging_ = false;
    view_ = {};
  }
  return lost;
}

Outcome Host::Checked(uint32_t result, bool refused) {
  bool lost = TakeLostNotice();
  if (refused)
    return {Status::Refused, result};
  return {lost ? Status::Lost : Status::Ok, result};
}

// --- Connection --------------------------------------------------------------------------

Outcome Host::Start(bool debug) {
  uint32_t result;
  {
    CallScope call(*this);
    // The end of a connection makes the driver forget the window; the
    // bindings must be in place again before a start.
    if (window_)
      driver_.init(agdi::kInitParentWindow, window_->Handle());
    if (debug)
      driver_.init(agdi::kInitDebugRequest, &debugFunction_);
    result = driver_.init(agdi::kInitStart, nullptr);
    started_ = result == 0;
    debugging_ = started_ && debug;
    if (debugging_)
      DeclareMemoryMap();
  }
  return Checked(result, result != 0);
}

// The IDE declares the memories it shows once a debug session starts: its
// breakpoints and its memory windows need the driver's attribute blocks.
void Host::DeclareMemoryMap() {
  for (const MemoryRange& range : settings_.memory) {
    uint8_t record[agdi::kRangeRecordSize] = {};
    agdi::Write<uint32_t>(record, agdi::kRangeAddressOffset, range.address);
    agdi::Write<uint32_t>(record, agdi::kRangeCountOffset, range.count);
    driver_.memAtt(agdi::kMemAttSet, range.attributes, record);
  }
}

Outcome Host::DeclareMemory(const MemoryRange& range) {
  uint32_t result;
  {
    CallScope call(*this);
    uint8_t record[agdi::kRangeRecordSize] = {};
    agdi::Write<uint32_t>(record, agdi::kRangeAddressOffset, range.address);
    agdi::Write<uint32_t>(record, agdi::kRangeCountOffset, range.count);
    result = driver_.memAtt(agdi::kMemAttSet, range.attributes, record);
  }
  return Checked(result, result != 0);
}

uint16_t* Host::AttributeWord(uint32_t address) {
  CallScope call(*this);
  uint8_t record[agdi::kRangeRecordSize] = {};
  agdi::Write<uint32_t>(record, agdi::kRangeAddressOffset, address);
  driver_.memAtt(agdi::kMemAttPointer, 0, record);
  return agdi::Read<uint16_t*>(record, agdi::kRangeAddressOffset);
}

Outcome Host::Download() {
  uint32_t result;
  {
    CallScope call(*this);
    result = driver_.init(agdi::kInitDownload, nullptr);
  }
  return Checked(result, result != 0);
}

Outcome Host::Reset() {
  uint32_t result;
  {
    CallScope call(*this);
    result = driver_.init(agdi::kInitReset, nullptr);
  }
  return Checked(result, false);
}

Outcome Host::End() {
  uint32_t result;
  {
    CallScope call(*this);
    result = driver_.init(agdi::kInitEnd, nullptr);
    started_ = false;
    debugging_ = false;
    view_ = {};
  }
  TakeLostNotice(); // the end releases everything; no notice is expected
  return {Status::Ok, result};
}

std::vector<std::string> Host::MenuEntries() const {
  std::vector<std::string> entries;
  const auto* entry = static_cast<const uint8_t*>(menu_);
  for (int i = 0; entry && i < 64; ++i, entry += agdi::kMenuEntrySize) {
    if (agdi::Read<uint32_t>(entry, agdi::kMenuTypeOffset) == 0xFFFFFFFFu)
      break;
    const char* text = agdi::Read<const char*>(entry, agdi::kMenuTextOffset);
    entries.push_back(text ? text : "");
  }
  return entries;
}

bool Host::CallMenu(const std::string& text, std::string* error) {
  const auto* entry = static_cast<const uint8_t*>(menu_);
  for (int i = 0; entry && i < 64; ++i, entry += agdi::kMenuEntrySize) {
    if (agdi::Read<uint32_t>(entry, agdi::kMenuTypeOffset) == 0xFFFFFFFFu)
      break;
    const char* name = agdi::Read<const char*>(entry, agdi::kMenuTextOffset);
    if (!name || text != name)
      continue;
    auto function = agdi::Read<agdi::MenuFunction>(entry, agdi::kMenuFunctionOffset);
    if (!function) {
      *error = "the menu entry \"" + text + "\" has no function";
      return false;
    }
    CallScope call(*this);
    function();
    return true;
  }
  *error = "the driver's menu has no entry \"" + text + "\"";
  return false;
}

std::optional<uint32_t> Host::SetupDialog() {
  if (!driver_.capability)
    return std::nullopt;
  CallScope call(*this);
  return driver_.capability(agdi::kCapSetupDialog);
}

std::optional<uint32_t> Host::EepromTool() {
  if (!driver_.capability)
    return std::nullopt;
  CallScope call(*this);
  return driver_.capability(agdi::kCapEepromTool);
}

void Host::SetProgram(std::vector<hexfile::Segment> segments) {
  CallScope call(*this);
  program_ = std::move(segments);
  segments_.clear();
  for (const auto& segment : program_)
    if (!segment.bytes.empty())
      segments_.push_back(
          {segment.address, static_cast<uint32_t>(segment.bytes.size()), segment.bytes.data()});
  segments_.push_back({0, 0, nullptr});
}

// --- Execution ---------------------------------------------------------------------------

RunOutcome Host::RunOnce(uint32_t code, uint32_t count, std::optional<uint32_t> until,
                         uint32_t stopAfterMs) {
  RunOutcome outcome;
  bool lost;
  {
    CallScope call(*this);
    uint32_t target = until.value_or(0);
    StopTimer timer(stopAfterMs, *this);
    driver_.goStep(code, count, until ? &target : nullptr);
    timer.Finish();
    lost = TakeLostNotice();
    outcome.pc = currentPc_;
    if (timer.Sent()) {
      outcome.stopResult = timer.Result();
      outcome.reason =
          outcome.stopResult == agdi::kGoStopped ? StopReason::StopRequest : StopReason::StopFailed;
    }
  }
  if (lost)
    outcome.reason = StopReason::Lost;
  return outcome;
}

RunOutcome Host::Run(uint32_t stopAfterMs) {
  auto began = std::chrono::steady_clock::now();
  bool resumed = false;
  for (;;) {
    // A run resumed after a counted or command breakpoint gets what is
    // left of the time limit.
    uint32_t remainingMs = 0;
    if (stopAfterMs) {
      auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::steady_clock::now() - began)
                       .count();
      if (spent >= stopAfterMs && resumed) {
        RunOutcome outcome;
        outcome.reason = StopReason::TimeLimit;
        outcome.pc = currentPc_;
        return outcome;
      }
      remainingMs = spent >= stopAfterMs ? 1 : stopAfterMs - static_cast<uint32_t>(spent);
    }
    resumed = true;
    RunOutcome outcome = RunOnce(agdi::kGoRun, 0, std::nullopt, remainingMs);
    if (outcome.reason != StopReason::Stopped)
      return outcome;
    std::string command;
    {
      CallScope call(*this);
      Breakpoint* bp = breakpoints_.EnabledAt(outcome.pc);
      if (!bp)
        return outcome;
      // The IDE's hit rules, as the driver applies them when it steps:
      // count passes down to 1; at 1 a command text is run instead of stopping.
      if (bp->Remaining() > 1) {
        bp->SetRemaining(bp->Remaining() - 1);
        continue;
      }
      if (bp->command.empty()) {
        outcome.reason = StopReason::Breakpoint;
        outcome.breakpoint = bp->id;
        return outcome;
      }
      command = bp->command;
    }
    observer_.CommandText(command, false);
  }
}

RunOutcome Host::RunUntil(uint32_t address, uint32_t stopAfterMs) {
  RunOutcome outcome = RunOnce(agdi::kGoUntil, 0, address, stopAfterMs);
  if (outcome.reason == StopReason::Stopped && (address & 0xFFFF) == (outcome.pc & 0xFFFF))
    outcome.reason = StopReason::Reached;
  return outcome;
}

RunOutcome Host::Step(uint32_t count, uint32_t stopAfterMs) {
  RunOutcome outcome = RunOnce(agdi::kGoStep, count, std::nullopt, stopAfterMs);
  if (outcome.reason == StopReason::Stopped)
    outcome.reason = StopReason::Done;
  return outcome;
}

uint32_t Host::Stop() {
  // No call lock: the stop request is the one call the IDE makes while
  // another of its threads blocks in a run.
  return driver_.goStep(agdi::kGoStop, 0, nullptr);
}

// --- Memory and registers -------------------------------------------------------------------

namespace {
// AG_MemAcc with the address record: the address, then the result value.
Outcome MemoryAccess(const DriverExports& driver, uint32_t code, uint32_t address, uint8_t* bytes,
                     uint32_t n) {
  uint8_t record[8] = {};
  agdi::Write<uint32_t>(record, agdi::kMemAddressOffset, address);
  Outcome outcome;
  outcome.result = driver.memAcc(code, bytes, record, n);
  outcome.value = agdi::Read<uint32_t>(record, agdi::kMemResultOffset);
  return outcome;
}
} // namespace

Outcome Host::ReadMemory(uint32_t address, uint8_t* bytes, uint32_t n) {
  Outcome outcome;
  {
    CallScope call(*this);
    outcome = MemoryAccess(driver_, agdi::kMemRead, address, bytes, n);
  }
  bool lost = TakeLostNotice();
  outcome.status = lost ? Status::Lost : outcome.result ? Status::Refused : Status::Ok;
  return outcome;
}

Outcome Host::WriteMemory(uint32_t address, const uint8_t* bytes, uint32_t n) {
  Outcome outcome;
  {
    CallScope call(*this);
    // The export's buffer is not const; for a write the driver only reads it.
    outcome = MemoryAccess(driver_, agdi::kMemWrite, address, const_cast<uint8_t*>(bytes), n);
  }
  bool lost = TakeLostNotice();
  outcome.status = lost ? Status::Lost : outcome.result ? Status::Refused : Status::Ok;
  return outcome;
}

Outcome Host::ReadRegisters() {
  uint32_t result;
  {
    CallScope call(*this);
    result = driver_.allReg(agdi::kAllRegRead, nullptr);
  }
  return {Status::Ok, result};
}

Outcome Host::ReadRegister(uint32_t number, uint32_t* value) {
  uint32_t result;
  {
    CallScope call(*this);
    *value = 0;
    result = driver_.regAcc(agdi::kRegRead, number, value);
  }
  return {result ? Status::Refused : Status::Ok, result};
}

Outcome Host::WriteRegister(uint32_t number, uint32_t value) {
  // The PC goes over as a CODE address.
  uint32_t written = number == agdi::kRegPc ? agdi::TagAddress(agdi::kSpaceCode, value) : value;
  uint32_t result;
  {
    CallScope call(*this);
    result = driver_.regAcc(agdi::kRegWrite, number, &written);
  }
  return Checked(result, result != 0);
}

bool Host::HasRegisterView() const {
  return view_.items != nullptr;
}

const agdi::RegisterViewDescription* Host::RegisterView() const {
  return viewGiven_;
}

std::vector<RegisterItem> Host::ReadRegisterView() {
  std::vector<RegisterItem> items;
  CallScope call(*this);
  if (!view_.items || !view_.getter)
    return items;
  view_.getter(view_.items, agdi::kRegGetRefresh);
  for (uint32_t i = 0; i < view_.itemCount; ++i) {
    uint8_t* item = view_.items + i * agdi::kRegItemSize;
    view_.getter(item, 0);
    RegisterItem shown;
    shown.name = FixedText(item + agdi::kRegItemNameOffset, 16);
    if (shown.name.empty())
      continue;
    shown.text = FixedText(item + agdi::kRegItemTextOffset, 32);
    shown.number = agdi::Read<uint16_t>(item, agdi::kRegItemNumberOffset);
    shown.changed = item[agdi::kRegItemChangedOffset] != 0;
    items.push_back(shown);
  }
  return items;
}

std::optional<Outcome> Host::WriteRegisterView(const std::string& name, uint32_t value) {
  uint32_t result = 0;
  bool found = false;
  {
    CallScope call(*this);
    if (!view_.items || !view_.setter)
      return std::nullopt;
    for (uint32_t i = 0; i < view_.itemCount && !found; ++i) {
      uint8_t* item = view_.items + i * agdi::kRegItemSize;
      std::string itemName = FixedText(item + agdi::kRegItemNameOffset, 16);
      if (itemName.empty() || itemName != name)
        continue;
      uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                          static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
      result = view_.setter(item, bytes);
      found = true;
    }
  }
  if (!found)
    return std::nullopt;
  if (TakeLostNotice())
    return Outcome{Status::Lost, result};
  // The setter answers 1 when it took the value.
  return Outcome{result == 1 ? Status::Ok : Status::Refused, result};
}

// --- Breakpoints ---------------------------------------------------------------------------

Status Host::Change(std::function<Status()> change) {
  if (owner_.load() != std::this_thread::get_id()) {
    std::unique_lock<std::mutex> lock(callLock_, std::try_to_lock);
    if (lock.owns_lock()) {
      owner_ = std::this_thread::get_id();
      Status status = change();
      owner_ = std::thread::id();
      lock.unlock();
      DrainPending();
      return status;
    }
  }
  {
    std::lock_guard<std::mutex> lock(pendingLock_);
    pending_.push_back([change] { change(); });
  }
  DrainPending();
  return Status::Deferred;
}

void Host::DrainPending() {
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(pendingLock_);
      if (pending_.empty())
        return;
    }
    if (owner_.load() == std::this_thread::get_id())
      return; // this thread holds the lock: its release drains
    std::unique_lock<std::mutex> call(callLock_, std::try_to_lock);
    if (!call.owns_lock())
      return; // the holder drains when it lets go
    owner_ = std::this_thread::get_id();
    std::vector<std::function<void()>> work;
    {
      std::lock_guard<std::mutex> lock(pendingLock_);
      work.swap(pending_);
    }
    for (auto& change : work)
      change();
    owner_ = std::thread::id();
  }
}

Status Host::SetBreakpoint(uint32_t address, uint32_t count, const std::string& command, int* id) {
  int number = nextId_++;
  if (id)
    *id = number;
  return Change([this, address, count, command, number] {
    Breakpoint& bp =
        breakpoints_.Add(address, agdi::kBpTypeAddress, true, count ? count : 1, command, number);
    uint32_t at = address;
    void* answer = driver_.breakFunc(agdi::kBreakSet, 0, &at, bp.Record());
    bool lost = TakeLostNotice();
    Status status = lost ? Status::Lost : answer ? Status::Ok : Status::Refused;
    if (status != Status::Ok)
      breakpoints_.Remove(number);
    observer_.BreakpointApplied(number, status == Status::Ok);
    return status;
  });
}

Status Host::RemoveBreakpoint(int id) {
  return Change([this, id] {
    Breakpoint* bp = breakpoints_.Find(id);
    if (!bp)
      return Status::Refused;
    uint32_t at = bp->address;
    driver_.breakFunc(agdi::kBreakKill, 0, &at, bp->Record());
    breakpoints_.Remove(id);
    return TakeLostNotice() ? Status::Lost : Status::Ok;
  });
}

Status Host::EnableBreakpoint(int id, bool enabled) {
  return Change([this, id, enabled] {
    Breakpoint* bp = breakpoints_.Find(id);
    if (!bp)
      return Status::Refused;
    breakpoints_.SetEnabled(*bp, enabled);
    uint32_t at = bp->address;
    driver_.breakFunc(agdi::kBreakChange, 0, &at, bp->Record());
    return TakeLostNotice() ? Status::Lost : Status::Ok;
  });
}

Status Host::RemoveAllBreakpoints() {
  return Change([this] {
    uint32_t none = 0;
    driver_.bpInfo(agdi::kBpInfoKillAll, &none); // every attribute cleared at once
    breakpoints_.Clear();
    return TakeLostNotice() ? Status::Lost : Status::Ok;
  });
}

Status Host::DisableAllBreakpoints() {
  return Change([this] {
    uint32_t none = 0;
    driver_.bpInfo(agdi::kBpInfoDisableAll, &none); // marks the enabled ones disabled
    for (Breakpoint* bp : breakpoints_.All())
      breakpoints_.SetEnabled(*bp, false);
    return TakeLostNotice() ? Status::Lost : Status::Ok;
  });
}

bool Host::HasBreakpoint(int id) {
  CallScope call(*this);
  return breakpoints_.Find(id) != nullptr;
}

std::vector<BreakpointInfo> Host::Breakpoints() {
  std::vector<BreakpointInfo> list;
  CallScope call(*this);
  for (Breakpoint* bp : breakpoints_.All())
    list.push_back({bp->id, bp->address, bp->count, bp->Remaining(), bp->command, bp->enabled});
  return list;
}

uint32_t Host::BreakpointState(uint32_t address) {
  if (!started_)
    return 0;
  CallScope call(*this);
  return driver_.bpInfo(agdi::kBpInfoState, &address);
}

void* Host::AddBreakpointRecord(uint32_t address, uint32_t type, bool enabled, uint32_t count,
                                const char* command) {
  CallScope call(*this);
  return breakpoints_.Add(address, type, enabled, count, command ? command : "", nextId_++)
      .Record();
}

void Host::ClearBreakpointRecords() {
  CallScope call(*this);
  breakpoints_.Clear();
}

} // namespace agdihost
