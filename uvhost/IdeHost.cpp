/*
 * Stands in for the IDE on its side of a loaded target driver. The one live IdeHost is reached
 * through g_host, because the driver's callback carries no context. Bind creates the window and
 * hands the driver pointers to the host's own fields. The driver later writes through those
 * pointers (current PC, menu) and calls back for device text, flash segments, progress and
 * register views. Window messages set lost_, which TakeLostNotice later consumes. Run wraps
 * AG_GoStep with an optional StopTimer, which sends the stop request from a second thread if the
 * call is still blocking when the delay ends.
 */
#include "IdeHost.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace uvhost {

namespace {

// Set by the constructor and cleared by the destructor only while it still points at that host;
// CallbackEntry returns null while it is unset.
IdeHost* g_host = nullptr;

// The host's own window message number: any number above the system's.
constexpr uint32_t kHostMessage = 0x0400 + 0x0A51;

// Sends the stop request from a second thread after a delay, unless the
// call it guards ends first: the IDE stops a run this way.
class StopTimer {
public:
  // A delay of 0 starts no thread, so Sent stays false and Finish has nothing to join.
  StopTimer(uint32_t delayMs, agdi::AG_GoStepFn goStep) {
    if (delayMs == 0)
      return;
    thread_ = std::thread([this, delayMs, goStep] {
      std::unique_lock<std::mutex> lock(lock_);
      // wait_for with a predicate returns true once done_ is set, so a guarded call that ends
      // before the delay sends nothing. Example: with a 500 ms delay and a call that ends after
      // 200 ms, Finish sets done_ at 200 ms and the thread returns.
      if (changed_.wait_for(lock, std::chrono::milliseconds(delayMs), [this] { return done_; }))
        return;
      // The mutex is dropped before the stop call, so Finish can set done_ without waiting for
      // that call to return.
      lock.unlock();
      sent_ = true;
      result_ = goStep(agdi::kGoStop, 0, nullptr);
    });
  }
  ~StopTimer() { Finish(); }
  // Safe to call twice: Run calls it explicitly and the destructor calls it again. The second join
  // is skipped because the thread is no longer joinable.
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

// Reads a fixed-width driver field up to its first zero byte or its full size, then drops trailing
// spaces. Example: "ACC   " followed by zeros becomes "ACC".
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

IdeHost::IdeHost(const DriverExports& driver, Output& output, HostSettings settings)
    : driver_(driver), output_(output), settings_(std::move(settings)),
      messageNumber_(kHostMessage) {
  g_host = this;
  // Starts with only the zero-length end record, so NextSegment has a terminator even before any
  // program is loaded.
  segments_.push_back({0, 0, nullptr});
}

IdeHost::~IdeHost() {
  // The window is destroyed first, so its message callback, which captures this, cannot run on a
  // host that is half gone.
  window_.reset();
  if (g_host == this)
    g_host = nullptr;
}

// The window must exist before the first init call, because its handle is the parent-window
// binding. The breakpoint head, currentPc_ and menu_ are passed by address, so the driver writes
// into these fields later.
bool IdeHost::Bind(std::string* error) {
  window_ = platform::HostWindow::Create(
      "uvhost", [this](uint32_t message, uintptr_t wParam, intptr_t lParam) {
        return OnMessage(message, wParam, lParam);
      });
  if (!window_ || !window_->Handle()) {
    *error = "cannot create the host window";
    return false;
  }
  driver_.init(agdi::kInitParentWindow, window_->Handle());
  driver_.init(agdi::kInitMessageNumber, reinterpret_cast<void*>(uintptr_t{messageNumber_}));
  driver_.init(agdi::kInitCallback, reinterpret_cast<void*>(&IdeHost::CallbackEntry));
  driver_.init(agdi::kInitBreakpointList, breakpoints_.HeadAddress());
  driver_.init(agdi::kInitCurrentPc, &currentPc_);
  driver_.init(agdi::kInitMenu, &menu_);
  return true;
}

// --- Callback and window messages ----------------------------------------------------

void* IdeHost::CallbackEntry(uint32_t code, void* argument) {
  // The static entry point whose address Bind gives the driver; it forwards to the live host.
  return g_host ? g_host->Callback(code, argument) : nullptr;
}

void* IdeHost::Callback(uint32_t code, void* argument) {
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
      output_.ProgressBegin(record->label ? record->label : "");
    else if (record->job == agdi::kProgressJobSet)
      output_.ProgressSet(record->position);
    else if (record->job == agdi::kProgressJobEnd)
      output_.ProgressEnd();
    return nullptr;
  }
  case agdi::kCallbackRegisterView:
    if (argument)
      view_ = *static_cast<const agdi::RegisterViewDescription*>(argument);
    return nullptr;
  case agdi::kCallbackCommandText: {
    std::string text = argument ? static_cast<const char*>(argument) : "";
    output_.Emit("Breakpoint command: " + text,
                 JsonObject().Add("event", "command").Add("text", text).Add("from", "driver"));
    return nullptr;
  }
  default:
    return nullptr;
  }
}

// Walks segments_ as a chain for the driver. Null yields the first record, and record i yields
// record i+1. A pointer that is not one of ours, or the last record, yields the length-0 end
// record.
void* IdeHost::NextSegment(const void* previous) {
  if (!previous)
    return segments_.data();
  for (size_t i = 0; i + 1 < segments_.size(); ++i)
    if (&segments_[i] == previous)
      return &segments_[i + 1];
  return &segments_.back(); // not ours: the end
}

intptr_t IdeHost::OnMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  // Only the host's own message number is handled; wParam then selects what the driver posted.
  if (message != messageNumber_)
    return 0;
  switch (wParam) {
  case agdi::kMessageDownloadText:
  case agdi::kMessageText:
    if (lParam)
      output_.DriverText(reinterpret_cast<const char*>(lParam),
                         wParam == agdi::kMessageDownloadText);
    return 0;
  case agdi::kMessageLost:
    // lost_ is atomic because it is set while the window handles messages and read in
    // TakeLostNotice.
    lost_ = true;
    output_.Emit("Connection lost: the driver has released the probe",
                 JsonObject().Add("event", "lost"));
    return 0;
  case agdi::kMessageSerial: {
    if (!lParam)
      return 0;
    const auto* record = reinterpret_cast<const agdi::SerialRecord*>(lParam);
    JsonObject event;
    event.Add("event", "serial")
        .Add("first", record->first)
        .Add("second", record->second)
        .Add("third", static_cast<int64_t>(record->third));
    output_.Emit("Serial: " + std::to_string(record->first) + " " + std::to_string(record->second) +
                     " " + std::to_string(record->third),
                 event);
    return 0;
  }
  default: {
    JsonObject event;
    event.Add("event", "message").Add("wparam", static_cast<int64_t>(wParam));
    output_.Emit("Window message " + std::to_string(wParam), event);
    return 0;
  }
  }
}

// Flushes the window first, so loss messages the driver has already posted are handled before the
// flag is read. The exchange clears the flag, so each loss is reported once; it also drops the
// started, debug and register-view state.
bool IdeHost::TakeLostNotice() {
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

// --- Connection --------------------------------------------------------------------------

uint32_t IdeHost::Start(bool debug) {
  // The end of a connection makes the driver forget the window; the
  // bindings must be in place again before a start.
  if (window_)
    driver_.init(agdi::kInitParentWindow, window_->Handle());
  // The debug request is bound only for a debug start, and it comes before the start call itself.
  if (debug)
    driver_.init(agdi::kInitDebugRequest, &debugFunction_);
  uint32_t result = driver_.init(agdi::kInitStart, nullptr);
  // Only a result of 0 counts as started, and debugging also requires a successful start.
  started_ = result == 0;
  debugging_ = started_ && debug;
  return result;
}

uint32_t IdeHost::Download() {
  return driver_.init(agdi::kInitDownload, nullptr);
}

uint32_t IdeHost::Reset() {
  return driver_.init(agdi::kInitReset, nullptr);
}

uint32_t IdeHost::End() {
  // The local state is cleared whatever the driver returns.
  uint32_t result = driver_.init(agdi::kInitEnd, nullptr);
  started_ = false;
  debugging_ = false;
  view_ = {};
  return result;
}

// menu_ is filled by the driver through the address bound in Bind. Entries lie kMenuEntrySize
// bytes apart, and reading stops at a type word of all ones or after 64 entries. A null text is
// listed as an empty string.
std::vector<std::string> IdeHost::MenuEntries() const {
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

bool IdeHost::CallMenu(const std::string& text, std::string* error) {
  const auto* entry = static_cast<const uint8_t*>(menu_);
  for (int i = 0; entry && i < 64; ++i, entry += agdi::kMenuEntrySize) {
    if (agdi::Read<uint32_t>(entry, agdi::kMenuTypeOffset) == 0xFFFFFFFFu)
      break;
    const char* name = agdi::Read<const char*>(entry, agdi::kMenuTextOffset);
    // The comparison is exact and case-sensitive, and the first matching entry wins.
    if (!name || text != name)
      continue;
    auto function = agdi::Read<agdi::MenuFunction>(entry, agdi::kMenuFunctionOffset);
    if (!function) {
      *error = "the menu entry \"" + text + "\" has no function";
      return false;
    }
    // Runs the driver's function on this thread; CallMenu returns only when it returns.
    function();
    return true;
  }
  *error = "the driver's menu has no entry \"" + text + "\"";
  return false;
}

std::optional<uint32_t> IdeHost::Capability(uint32_t code) {
  if (!driver_.capability)
    return std::nullopt;
  return driver_.capability(code);
}

// The records point into program_'s byte vectors, so program_ must stay unchanged while the driver
// may still ask for segments. Empty segments are skipped, and a length-0 end record is always
// appended.
void IdeHost::SetProgram(std::vector<hexfile::Segment> segments) {
  program_ = std::move(segments);
  segments_.clear();
  for (const auto& segment : program_)
    if (!segment.bytes.empty())
      segments_.push_back(
          {segment.address, static_cast<uint32_t>(segment.bytes.size()), segment.bytes.data()});
  segments_.push_back({0, 0, nullptr});
}

// --- Execution ---------------------------------------------------------------------------

RunOutcome IdeHost::Run(uint32_t code, uint32_t count, std::optional<uint32_t> until,
                        uint32_t stopAfterMs) {
  RunOutcome outcome;
  uint32_t target = until.value_or(0);
  StopTimer timer(stopAfterMs, driver_.goStep);
  // The target is passed by pointer only when until is set; otherwise the driver gets null.
  outcome.result = driver_.goStep(code, count, until ? &target : nullptr);
  // Finish must come before Sent and Result are read, because joining the thread makes its writes
  // visible and cancels a timer that has not yet fired.
  timer.Finish();
  outcome.stopSent = timer.Sent();
  outcome.stopResult = timer.Result();
  // Checked after every run, so a loss posted during the blocking call clears the connection state
  // before the outcome is returned.
  outcome.lost = TakeLostNotice();
  outcome.pc = currentPc_;
  return outcome;
}

uint32_t IdeHost::Stop() {
  return driver_.goStep(agdi::kGoStop, 0, nullptr);
}

// --- Memory and registers -------------------------------------------------------------------

uint32_t IdeHost::MemAcc(uint32_t code, uint32_t address, uint8_t* buffer, uint32_t length,
                         uint32_t* status) {
  // The address record is two words: the driver reads the address from the first and writes a
  // status into the second, which is copied to status when one is asked for.
  uint32_t record[2] = {address, 0};
  uint32_t result = driver_.memAcc(code, buffer, record, length);
  if (status)
    *status = record[1];
  return result;
}

uint32_t IdeHost::RegAcc(uint32_t code, uint32_t number, uint32_t* value) {
  return driver_.regAcc(code, number, value);
}

uint32_t IdeHost::AllReg(uint32_t code) {
  return driver_.allReg(code, nullptr);
}

std::vector<RegisterItem> IdeHost::ReadRegisterView() {
  std::vector<RegisterItem> items;
  if (!view_.items || !view_.getter)
    return items;
  // The refresh call goes on the first item with the refresh flag, then each item is fetched with
  // 0 before its fields are read.
  view_.getter(view_.items, agdi::kRegGetRefresh);
  for (uint32_t i = 0; i < view_.itemCount; ++i) {
    uint8_t* item = view_.items + i * agdi::kRegItemSize;
    view_.getter(item, 0);
    RegisterItem shown;
    shown.name = FixedText(item + agdi::kRegItemNameOffset, 16);
    // Items with a blank name are left out of the list.
    if (shown.name.empty())
      continue;
    shown.text = FixedText(item + agdi::kRegItemTextOffset, 32);
    shown.number = agdi::Read<uint16_t>(item, agdi::kRegItemNumberOffset);
    shown.changed = item[agdi::kRegItemChangedOffset] != 0;
    items.push_back(shown);
  }
  return items;
}

bool IdeHost::WriteRegisterView(const std::string& name, uint32_t value, uint32_t* result) {
  if (!view_.items || !view_.setter)
    return false;
  for (uint32_t i = 0; i < view_.itemCount; ++i) {
    uint8_t* item = view_.items + i * agdi::kRegItemSize;
    std::string itemName = FixedText(item + agdi::kRegItemNameOffset, 16);
    if (itemName.empty() || itemName != name)
      continue;
    // The value is passed as four little-endian bytes; for example, 0x1234 becomes 34 12 00 00.
    uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                        static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    *result = view_.setter(item, bytes);
    return true;
  }
  return false;
}

// --- Breakpoints ---------------------------------------------------------------------------

void* IdeHost::BreakFunc(uint32_t code, Breakpoint& bp) {
  uint32_t address = bp.address;
  // The address is copied, so any write the driver makes through its pointer leaves bp.address
  // unchanged.
  return driver_.breakFunc(code, 0, &address, bp.record.get());
}

uint32_t IdeHost::BpInfo(uint32_t code, uint32_t address) {
  return driver_.bpInfo(code, &address);
}

} // namespace uvhost
