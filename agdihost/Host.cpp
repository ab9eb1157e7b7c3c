/*
 * Host stands between the program and a loaded driver. It hands the driver a window, a callback,
 * the breakpoint list head, the PC slot and the menu pointer, and it wraps each driver call in a
 * CallScope that holds the call lock. Driver notices arrive in two ways: as window messages
 * carrying settings_.messageNumber, and as callback codes routed through the single g_host. A
 * lost-connection message only sets lost_; after a call, Checked and TakeLostNotice turn that flag
 * into Status::Lost and reset the session state. Bind passes the bindings once, Start re-sends the
 * window before each start, and End clears started_, debugging_ and the view.
 */
#include "agdihost/Host.h"

#include <algorithm>
#include <cstring>

#include "HostCall.h"

namespace agdihost {

namespace {
// The one Host the static callback reaches. A newer Host replaces it, and a destroyed Host clears
// it only if it is still the current one.
Host* g_host = nullptr;
} // namespace

Host::Host(const DriverExports& driver, Observer& observer, Settings settings)
    : driver_(driver), observer_(observer), settings_(std::move(settings)) {
  g_host = this;
  // segments_ always ends with an entry that has no bytes and a null pointer, which NextSegment
  // hands out as the end of the program.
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
  // The driver gets the address of head_, not the first record, so later relinks are seen without
  // another init call.
  driver_.init(agdi::kInitBreakpointList, breakpoints_.HeadAddress());
  // The driver fills currentPc_ and menu_ through these pointers; RunOnce reads currentPc_ and
  // MenuEntries walks menu_.
  driver_.init(agdi::kInitCurrentPc, &currentPc_);
  driver_.init(agdi::kInitMenu, &menu_);
  return true;
}

// --- Callback and window messages ----------------------------------------------------

void* Host::CallbackEntry(uint32_t code, void* argument) {
  // A plain function pointer cannot carry this, so the entry forwards through g_host and answers
  // null once no Host exists.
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
    // The raw pointer is kept as given, even when it is null, while view_ takes a copy of the
    // description only when one was given.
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
  // The driver walks the program one segment at a time: null asks for the first segment, and each
  // segment pointer asks for the one after it. Example: with two data segments plus the end entry,
  // passing &segments_[1] returns &segments_[2], which is the end.
  if (!previous)
    return segments_.data();
  for (size_t i = 0; i + 1 < segments_.size(); ++i)
    if (&segments_[i] == previous)
      return &segments_[i + 1];
  // A pointer that is not found, the end entry included, answers the end entry, so the driver's
  // walk stops.
  return &segments_.back(); // not ours: the end
}

intptr_t Host::OnMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  // Only the driver's own message number is handled here; any other message answers 0.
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
    // Only the flag is set here; the session state is reset later, when TakeLostNotice picks the
    // flag up.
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
  // Flush is called first, so messages already queued to the window are handled before the flag is
  // read.
  if (window_)
    window_->Flush();
  // exchange reads and clears the flag in one step, so each notice is reported once.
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
  // A refusal is reported ahead of a lost connection, but the lost notice has still been consumed
  // and its state reset.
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
    // A nonzero init result counts as a refused start and leaves both started_ and debugging_
    // false.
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
  // The driver answers in the same record: the address field comes back holding a pointer to the
  // attribute word for that address.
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
  // Reset never reports a refusal; any result is returned with Ok or Lost.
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
  // End returns Ok with whatever result the driver gave.
  TakeLostNotice(); // the end releases everything; no notice is expected
  return {Status::Ok, result};
}

std::vector<std::string> Host::MenuEntries() const {
  std::vector<std::string> entries;
  const auto* entry = static_cast<const uint8_t*>(menu_);
  // At most 64 entries are read. An entry whose type word is 0xFFFFFFFF ends the menu earlier, and
  // a null menu_ gives no entries.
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
    // Entries are matched by their exact text, and the first match runs.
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
  // Without the optional export there is no answer, and callers see an empty optional.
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
  // program_ owns the bytes that segments_ points into, so both are replaced together under the
  // call lock. Empty segments are skipped, and the end entry is appended again.
  segments_.clear();
  for (const auto& segment : program_)
    if (!segment.bytes.empty())
      segments_.push_back(
          {segment.address, static_cast<uint32_t>(segment.bytes.size()), segment.bytes.data()});
  segments_.push_back({0, 0, nullptr});
}

} // namespace agdihost
