#include "DriverHost.h"

#include <cstring>

namespace drivertest {

namespace {
DriverHost* current = nullptr;

template <typename F> F Export(platform::ModuleHandle module, const char* name) {
  return reinterpret_cast<F>(platform::FindExport(module, name));
}
} // namespace

DriverHost::DriverHost(const std::string& modulePath) {
  current = this;
  window_ =
      platform::HostWindow::Create("Vantor test host", [this](uint32_t m, uintptr_t w, intptr_t l) {
        return OnMessage(m, w, l);
      });
  module_ = platform::LoadModule(modulePath);
  if (!module_)
    return;
  init = Export<agdi::AG_InitFn>(module_, "AG_Init");
  memAcc = Export<agdi::AG_MemAccFn>(module_, "AG_MemAcc");
  memAtt = Export<agdi::AG_MemAttFn>(module_, "AG_MemAtt");
  regAcc = Export<agdi::AG_RegAccFn>(module_, "AG_RegAcc");
  allReg = Export<agdi::AG_AllRegFn>(module_, "AG_AllReg");
  bpInfo = Export<agdi::AG_BpInfoFn>(module_, "AG_BpInfo");
  breakFunc = Export<agdi::AG_BreakFuncFn>(module_, "AG_BreakFunc");
  goStep = Export<agdi::AG_GoStepFn>(module_, "AG_GoStep");
  histFunc = Export<agdi::AG_HistFuncFn>(module_, "AG_HistFunc");
  serialFn = Export<agdi::AG_SerialFn>(module_, "AG_Serial");
  dllUv3Cap = Export<agdi::DllUv3CapFn>(module_, "DllUv3Cap");
  enumUv351 = Export<agdi::EnumUv351Fn>(module_, "EnumUv351");
}

DriverHost::~DriverHost() {
  window_.reset();
  if (module_)
    platform::UnloadModule(module_);
  current = nullptr;
}

void DriverHost::Bind(bool debug) {
  init(agdi::kInitMenu, &menu);
  if (debug)
    init(agdi::kInitDebugRequest, &debugFunction);
  init(agdi::kInitParentWindow, window_->Handle());
  init(agdi::kInitBreakpointList, &listHead_);
  init(agdi::kInitCurrentPc, &currentPc);
  init(agdi::kInitMessageNumber, reinterpret_cast<void*>(uintptr_t{kMessageNumber}));
  init(agdi::kInitCallback, reinterpret_cast<void*>(&DriverHost::Callback));
}

void* DriverHost::AddBreakpoint(uint32_t address, uint32_t type, bool enabled, uint32_t count,
                                const char* command) {
  auto record = std::make_unique<uint8_t[]>(agdi::kBpRecordSize);
  std::memset(record.get(), 0, agdi::kBpRecordSize);
  agdi::Write<uint32_t>(record.get(), agdi::kBpFlagsOffset,
                        type | (enabled ? agdi::kBpEnabled : 0));
  agdi::Write<uint32_t>(record.get(), agdi::kBpAddressOffset, address);
  agdi::Write<uint32_t>(record.get(), agdi::kBpCountOffset, count);
  const char* text = nullptr;
  if (command) {
    commandStore_.push_back(std::make_unique<std::string>(command));
    text = commandStore_.back()->c_str();
  }
  agdi::Write<const char*>(record.get(), agdi::kBpCommandOffset, text);
  void* raw = record.get();
  if (!records_.empty())
    agdi::Write<void*>(records_.back().get(), agdi::kBpNextOffset, raw);
  else
    listHead_ = raw;
  records_.push_back(std::move(record));
  return raw;
}

void DriverHost::ClearBreakpoints() {
  records_.clear();
  listHead_ = nullptr;
}

uint32_t DriverHost::Read(uint32_t address, uint8_t* buffer, uint32_t length, uint32_t* value) {
  uint8_t record[8] = {};
  agdi::Write<uint32_t>(record, agdi::kMemAddressOffset, address);
  uint32_t result = memAcc(1, buffer, record, length);
  if (value)
    *value = agdi::Read<uint32_t>(record, agdi::kMemResultOffset);
  return result;
}

uint32_t DriverHost::Write(uint32_t address, const uint8_t* buffer, uint32_t length,
                           uint32_t* value) {
  uint8_t record[8] = {};
  agdi::Write<uint32_t>(record, agdi::kMemAddressOffset, address);
  uint32_t result = memAcc(2, const_cast<uint8_t*>(buffer), record, length);
  if (value)
    *value = agdi::Read<uint32_t>(record, agdi::kMemResultOffset);
  return result;
}

std::vector<uint8_t> DriverHost::ReadBytes(uint32_t address, uint32_t length, uint8_t fill) {
  std::vector<uint8_t> bytes(length, fill);
  Read(address, bytes.data(), length);
  return bytes;
}

uint32_t DriverHost::SetAttributes(uint32_t address, uint32_t count, uint32_t value) {
  uint8_t record[agdi::kRangeRecordSize] = {};
  agdi::Write<uint32_t>(record, agdi::kRangeAddressOffset, address);
  agdi::Write<uint32_t>(record, agdi::kRangeSecondOffset, 0x1234);
  agdi::Write<uint32_t>(record, agdi::kRangeCountOffset, count);
  return memAtt(1, value, record);
}

uint16_t* DriverHost::Attribute(uint32_t address) {
  uint8_t record[agdi::kRangeRecordSize] = {};
  agdi::Write<uint32_t>(record, agdi::kRangeAddressOffset, address);
  memAtt(2, 0, record);
  return agdi::Read<uint16_t*>(record, agdi::kRangeAddressOffset);
}

DriverHost::Seen DriverHost::Take() {
  window_->Flush();
  std::lock_guard<std::mutex> lock(mutex_);
  Seen taken = std::move(seen_);
  seen_ = Seen{};
  allText_.clear();
  return taken;
}

std::string DriverHost::AllText() {
  window_->Flush();
  std::lock_guard<std::mutex> lock(mutex_);
  return allText_;
}

intptr_t DriverHost::OnMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (message != kMessageNumber)
    return 0;
  std::lock_guard<std::mutex> lock(mutex_);
  switch (wParam) {
  case agdi::kMessageText:
  case agdi::kMessageDownloadText: {
    std::string text = reinterpret_cast<const char*>(lParam);
    (wParam == agdi::kMessageText ? seen_.texts : seen_.downloadTexts).push_back(text);
    allText_ += text;
    break;
  }
  case agdi::kMessageLost:
    ++seen_.lostNotices;
    break;
  case agdi::kMessageSerial:
    seen_.serial.push_back(*reinterpret_cast<const agdi::SerialRecord*>(lParam));
    break;
  default:
    break;
  }
  return 0;
}

void* DriverHost::Callback(uint32_t code, void* argument) {
  DriverHost* host = current;
  if (!host)
    return nullptr;
  switch (code) {
  case agdi::kCallbackDeviceInfo: {
    auto* info = static_cast<char*>(argument);
    std::strncpy(info + agdi::kDeviceInfoTextOffset, host->deviceText.c_str(), 63);
    std::strncpy(info + agdi::kDeviceInfoMcuOffset, host->mcuName.c_str(), 63);
    return nullptr;
  }
  case agdi::kCallbackNextSegment: {
    if (!argument)
      host->nextSegment_ = 0;
    if (host->nextSegment_ >= host->segments.size()) {
      host->segmentRecord_ = {0, 0, nullptr};
    } else {
      const Segment& s = host->segments[host->nextSegment_++];
      host->segmentRecord_ = {s.address, static_cast<uint32_t>(s.bytes.size()), s.bytes.data()};
    }
    return &host->segmentRecord_;
  }
  case agdi::kCallbackProgress: {
    std::lock_guard<std::mutex> lock(host->mutex_);
    host->seen_.progressJobs.push_back(static_cast<agdi::ProgressRecord*>(argument)->job);
    return nullptr;
  }
  case agdi::kCallbackRegisterView: {
    host->registerView = static_cast<agdi::RegisterViewDescription*>(argument);
    std::lock_guard<std::mutex> lock(host->mutex_);
    ++host->seen_.registerViews;
    return nullptr;
  }
  case agdi::kCallbackCommandText: {
    std::lock_guard<std::mutex> lock(host->mutex_);
    host->seen_.commandTexts.push_back(static_cast<const char*>(argument));
    return nullptr;
  }
  default:
    return nullptr;
  }
}

} // namespace drivertest
