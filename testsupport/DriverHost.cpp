/*
 * Wraps an agdihost::Host around a driver module loaded from a path and copies the module's
 * resolved exports into public fields so tests can call them directly. Every Observer callback is
 * recorded into seen_ and allText_ under mutex_. Take and AllText first make the host handle what
 * was posted, so their snapshot includes it. Tests construct, then Bind, then Start, Download or
 * End. The destructor drops the host before unloading the module.
 */
#include "DriverHost.h"

#include <filesystem>

#include "StagePaths.h"
#include "platform/FilePath.h"

namespace drivertest {

DriverHost::DriverHost(const std::string& modulePath)
    : host_(LoadAndMakeHost(modulePath)), currentPc(*host_->CurrentPcVariable()) {
  // The exports are copied whether or not the load succeeded; Loaded() checks both the module and
  // init.
  const agdihost::DriverExports& e = module_.Exports();
  init = e.init;
  memAcc = e.memAcc;
  memAtt = e.memAtt;
  regAcc = e.regAcc;
  allReg = e.allReg;
  bpInfo = e.bpInfo;
  breakFunc = e.breakFunc;
  goStep = e.goStep;
  histFunc = e.histFunc;
  serialFn = e.serial;
  dllUv3Cap = e.capability;
  enumUv351 = e.enumerate;
}

std::unique_ptr<agdihost::Host> DriverHost::LoadAndMakeHost(const std::string& modulePath) {
  std::string error;
  // The error text is dropped; failure shows through Loaded().
  module_.Load(modulePath, &error); // Loaded() tells
  agdihost::Settings settings;
  settings.windowTitle = "Vantor test host";
  settings.messageNumber = kMessageNumber;
  // No memory map: the tests declare the blocks they need themselves.
  agdihost::Observer& observer = *this;
  return std::make_unique<agdihost::Host>(module_.Exports(), observer, settings);
}

DriverHost::~DriverHost() {
  // The host is destroyed while the module whose exports it was given is still loaded.
  host_.reset();
  module_.Unload();
}

void DriverHost::Bind(bool debug) {
  std::string error;
  host_->Bind(&error);
  menu = host_->Menu();
  // The debug request is sent only after binding, with the address of debugFunction as its
  // argument.
  if (debug)
    init(agdi::kInitDebugRequest, &debugFunction);
}

// The start alone (0x0100): the bindings are Bind's, so a test can start
// again with or without them.
uint32_t DriverHost::Start() {
  // The device text and MCU name are pushed into the host's configuration on every start, so a
  // test can change them between starts.
  host_->Configuration().deviceText = deviceText;
  host_->Configuration().mcu = mcuName;
  return init(agdi::kInitStart, nullptr);
}

uint32_t DriverHost::Download() {
  std::vector<hexfile::Segment> program;
  for (const Segment& s : segments)
    program.push_back({s.address, s.bytes});
  // Each call replaces the host's program with the current segments.
  host_->SetProgram(std::move(program));
  return host_->Download().result;
}

void* DriverHost::AddBreakpoint(uint32_t address, uint32_t type, bool enabled, uint32_t count,
                                const char* command) {
  return host_->AddBreakpointRecord(address, type, enabled, count, command);
}

void DriverHost::ClearBreakpoints() {
  host_->ClearBreakpointRecords();
}

uint32_t DriverHost::Read(uint32_t address, uint8_t* buffer, uint32_t length, uint32_t* value) {
  agdihost::Outcome read = host_->ReadMemory(address, buffer, length);
  if (value)
    *value = read.value;
  return read.result;
}

uint32_t DriverHost::Write(uint32_t address, const uint8_t* buffer, uint32_t length,
                           uint32_t* value) {
  agdihost::Outcome written = host_->WriteMemory(address, buffer, length);
  if (value)
    *value = written.value;
  return written.result;
}

std::vector<uint8_t> DriverHost::ReadBytes(uint32_t address, uint32_t length, uint8_t fill) {
  // The buffer is prefilled, 0xCC by default, and the read result is ignored, so bytes the driver
  // leaves untouched come back as the fill value.
  std::vector<uint8_t> bytes(length, fill);
  Read(address, bytes.data(), length);
  return bytes;
}

uint32_t DriverHost::SetAttributes(uint32_t address, uint32_t count, uint32_t value) {
  // Only the low 16 bits of value reach the declared block.
  return host_->DeclareMemory({address, count, static_cast<uint16_t>(value)}).result;
}

uint16_t* DriverHost::Attribute(uint32_t address) {
  return host_->AttributeWord(address);
}

DriverHost::Seen DriverHost::Take() {
  // Pending notices are handled before the lock is taken, so callbacks posted earlier are already
  // in seen_ when it is swapped out. allText_ restarts too.
  host_->TakeLostNotice(); // handles everything posted so far
  std::lock_guard<std::mutex> lock(mutex_);
  Seen taken = std::move(seen_);
  seen_ = Seen{};
  allText_.clear();
  return taken;
}

std::string DriverHost::AllText() {
  host_->TakeLostNotice();
  std::lock_guard<std::mutex> lock(mutex_);
  return allText_;
}

void DriverHost::DriverText(std::string_view text, bool duringDownload) {
  std::lock_guard<std::mutex> lock(mutex_);
  (duringDownload ? seen_.downloadTexts : seen_.texts).emplace_back(text);
  allText_ += text;
}

void DriverHost::ProgressBegin(const std::string&) {
  std::lock_guard<std::mutex> lock(mutex_);
  seen_.progressJobs.push_back(agdi::kProgressJobBegin);
}

void DriverHost::ProgressSet(uint32_t) {
  std::lock_guard<std::mutex> lock(mutex_);
  seen_.progressJobs.push_back(agdi::kProgressJobSet);
}

void DriverHost::ProgressEnd() {
  std::lock_guard<std::mutex> lock(mutex_);
  seen_.progressJobs.push_back(agdi::kProgressJobEnd);
}

void DriverHost::ConnectionLost() {
  std::lock_guard<std::mutex> lock(mutex_);
  ++seen_.lostNotices;
}

void DriverHost::Serial(const agdi::SerialRecord& record) {
  std::lock_guard<std::mutex> lock(mutex_);
  seen_.serial.push_back(record);
}

void DriverHost::CommandText(const std::string& text, bool) {
  std::lock_guard<std::mutex> lock(mutex_);
  seen_.commandTexts.push_back(text);
}

void DriverHost::RegisterViewGiven() {
  // The host's register-view pointer is kept for tests, and each notice is counted.
  registerView = const_cast<agdi::RegisterViewDescription*>(host_->RegisterView());
  std::lock_guard<std::mutex> lock(mutex_);
  ++seen_.registerViews;
}

DriverHost* NewSuiteDriverHost(const std::string& tempName) {
  // The process's current folder changes here, and the driver's settings file lands under it; the
  // caller owns the returned host.
  std::filesystem::current_path(platform::PathFromAnsi(testsupport::MakeTempDir(tempName)));
  return new DriverHost(testsupport::StagedModule("Vantor8051"));
}

} // namespace drivertest
