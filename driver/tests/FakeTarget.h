/*
 * Stands in for an 8051 behind the debug port. Reads and writes copy between the caller's buffer
 * and the in-memory ram, sfr and xdata arrays, and most requests add a text entry to a
 * mutex-guarded log that tests read through Log and Count. Run, Halt, Step and SetBreakpoint call
 * optional hooks within the request, and `dead` makes each request that checks it return false.
 * BreakpointList owns raw byte records and rewrites their next pointers after each Add or Remove,
 * so a walk from Head always sees the current order.
 */
#pragma once
// What the driver's in-process tests drive it with: a target behind the debug
// port that a test can stop at any point of a request, and the host's
// breakpoint list as the driver walks it.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "AgdiHost.h"
#include "PortInterfaces.h"

namespace drivertest {

// An 8051 seen through the debug port: internal RAM (DATA reads and writes
// routed by their first offset reach it whole), SFRs, XDATA and the PC.
// Every request is logged; hooks run inside a request, on the caller's
// thread; once `dead` is set every request fails.
class Target final : public DebugPort {
public:
  // DATA and IDATA requests both index this array by address, so IDATA 0x90 and a DATA read from
  // 0x70 for 0x20 bytes reach the same bytes.
  uint8_t ram[256] = {};
  // Indexed by SFR address minus 0x80.
  uint8_t sfr[128] = {};
  std::vector<uint8_t> xdata = std::vector<uint8_t>(0x10000);
  std::atomic<uint32_t> pc{0x0100};
  std::atomic<bool> running{false};
  std::atomic<bool> dead{false};
  // While running, each PC read advances the PC: the CPU is busy.
  std::atomic<bool> pcMovesWhileRunning{true};
  std::function<void(uint32_t address, uint32_t index)> onSetBreakpoint;
  std::function<void()> onRun, onHalt;
  std::function<void(uint32_t)> onStep;
  // Filled only by the test; nothing in this class adds to it.
  std::vector<std::pair<uint32_t, uint32_t>> breakpoints; // (address, index) set
  // Each write request pushes its source pointer, null included, so a test can tell whether any
  // write reached the port.
  std::vector<const uint8_t*> writeSources;

  // Returns a copy, so a test can walk it while another thread keeps logging.
  std::vector<std::string> Log() {
    std::lock_guard<std::mutex> lock(mutex_);
    return log_;
  }
  void ClearLog() {
    std::lock_guard<std::mutex> lock(mutex_);
    log_.clear();
  }
  void Note(const std::string& entry) {
    std::lock_guard<std::mutex> lock(mutex_);
    log_.push_back(entry);
  }
  // Matches whole entries only: "Run" does not count "RunX".
  size_t Count(const std::string& entry) {
    auto log = Log();
    return static_cast<size_t>(std::count(log.begin(), log.end(), entry));
  }
  // Unchecked: the address must lie in 0x80..0xFF; Sfr(0xB1) is sfr[0x31].
  uint8_t& Sfr(uint32_t address) { return sfr[address - 0x80]; }

  bool ReadData(uint8_t* b, uint32_t a, uint32_t n) override {
    // Copy logs before checking bounds, so a refused read still leaves an entry, e.g. "ReadData
    // 0x70 32".
    return Copy("ReadData", b, ram + a, n, a + n <= 256);
  }
  bool ReadIdata(uint8_t* b, uint32_t a, uint32_t n) override {
    return Copy("ReadIdata", b, ram + a, n, a + n <= 256);
  }
  bool ReadSfr(uint8_t* b, uint32_t a, uint32_t n) override {
    return Copy("ReadSfr", b, sfr + (a - 0x80), n, a >= 0x80 && a + n <= 256);
  }
  bool ReadXdata(uint8_t* b, uint32_t a, uint32_t n) override {
    return Copy("ReadXdata", b, xdata.data() + a, n, a + n <= xdata.size());
  }
  // No code image is kept: every read yields zeros.
  bool ReadCode(uint8_t* b, uint32_t, uint32_t n) override {
    Note("ReadCode");
    std::memset(b, 0, n);
    return !dead;
  }
  bool ReadEeprom(uint8_t*, uint32_t, uint32_t) override { return !dead; }
  bool WriteCode(const uint8_t* b, uint32_t, uint32_t) override { return Sink("WriteCode", b); }
  bool WriteXdata(const uint8_t* b, uint32_t a, uint32_t n) override {
    return Store("WriteXdata", xdata.data() + a, b, n, a + n <= xdata.size());
  }
  bool WriteIdata(const uint8_t* b, uint32_t a, uint32_t n) override {
    return Store("WriteIdata", ram + a, b, n, a + n <= 256);
  }
  bool WriteData(const uint8_t* b, uint32_t a, uint32_t n) override {
    return Store("WriteData", ram + a, b, n, a + n <= 256);
  }
  bool WriteSfr(const uint8_t* b, uint32_t a, uint32_t n) override {
    return Store("WriteSfr", sfr + (a - 0x80), b, n, a >= 0x80 && a + n <= 256);
  }
  bool WriteEeprom(const uint8_t* b, uint32_t, uint32_t) override { return Sink("WriteEeprom", b); }
  bool EnterDebug(int32_t) override { return true; }
  bool IsIdMismatch() override { return false; }
  bool ReloadCode() override { return true; }
  bool Noop() override { return true; }
  bool ExitDebug() override { return true; }
  // The target counts as stopped exactly when `running` is false; Run sets it and Halt clears it.
  bool QueryStopped(bool* stopped) override {
    Note("QueryStopped");
    *stopped = !running;
    return !dead;
  }
  // Zeroes RAM and SFRs, sets SP (0x81) to 0x07 and the PC to 0; XDATA and `running` stay as they
  // were.
  bool ResetTarget() override {
    Note("ResetTarget");
    if (dead)
      return false;
    std::memset(ram, 0, sizeof ram);
    std::memset(sfr, 0, sizeof sfr);
    Sfr(0x81) = 0x07;
    pc = 0;
    return true;
  }
  bool ReadPc(uint8_t* b) override {
    Note("ReadPc");
    // With the PC at 0x0100 and moving, reads report 0x0101, then 0x0102; unmoving, a test can
    // park the PC on a breakpoint address. The high byte goes first.
    uint32_t value = running && pcMovesWhileRunning ? pc.fetch_add(1) + 1 : pc.load();
    b[0] = static_cast<uint8_t>(value >> 8);
    b[1] = static_cast<uint8_t>(value);
    return !dead;
  }
  bool WritePc(uint32_t value) override {
    Note("WritePc");
    pc = value & 0xFFFF;
    return !dead;
  }
  // The hook runs before `running` is cleared, so it sees a target that is still running.
  bool Halt() override {
    Note("Halt");
    if (onHalt)
      onHalt();
    running = false;
    return !dead;
  }
  // The hook gets the PC before the step advances it.
  bool Step() override {
    Note("Step");
    if (onStep)
      onStep(pc);
    pc = pc + 1;
    return !dead;
  }
  bool Run() override {
    Note("Run");
    // Set before the hook, so onRun can move the PC or edit the host's list while the target
    // already counts as running.
    running = true;
    if (onRun)
      onRun();
    return !dead;
  }
  bool SetBreakpoint(uint32_t address, uint32_t index) override {
    Note("SetBreakpoint " + Hex(address) + " " + std::to_string(index));
    if (onSetBreakpoint)
      onSetBreakpoint(address, index);
    return !dead;
  }
  bool ClearBreakpoint(uint32_t address, uint32_t index) override {
    Note("ClearBreakpoint " + Hex(address) + " " + std::to_string(index));
    return !dead;
  }

  // Uppercase and unpadded, e.g. 0x10300, the form the tests compare against.
  static std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
  }

private:
  // The logged offset is taken from the space's base, so an SFR read shows its SFR address.
  bool Copy(const char* name, uint8_t* to, const uint8_t* from, uint32_t n, bool inside) {
    Note(std::string(name) + " " + Hex(static_cast<uint32_t>(from - Base(from))) + " " +
         std::to_string(n));
    if (dead || !inside)
      return false;
    std::memcpy(to, from, n);
    return true;
  }
  bool Store(const char* name, uint8_t* to, const uint8_t* from, uint32_t n, bool inside) {
    // Logs and records the source before any check, so refused writes are visible too.
    Sink(name, from);
    if (dead || !inside || !from)
      return false;
    std::memcpy(to, from, n);
    return true;
  }
  bool Sink(const char* name, const uint8_t* from) {
    Note(name);
    // Taken after Note has released the same mutex; holding it across both calls would lock it
    // twice.
    std::lock_guard<std::mutex> lock(mutex_);
    writeSources.push_back(from);
    return !dead;
  }
  const uint8_t* Base(const uint8_t* p) const {
    if (p >= ram && p < ram + sizeof ram)
      return ram;
    if (p >= sfr && p < sfr + sizeof sfr)
      return sfr - 0x80;
    return xdata.data();
  }

  std::mutex mutex_;
  std::vector<std::string> log_;
};

// The host's breakpoint list as the driver walks it: a head pointer and
// records linked by their first field.
class BreakpointList {
public:
  // Each record is a zeroed buffer with flags, address and count 1. The returned pointer stays
  // valid until Remove, because vector growth moves only the owning pointers.
  void* Add(uint32_t address, bool enabled = true, uint32_t type = agdi::kBpTypeAddress) {
    auto record = std::make_unique<uint8_t[]>(agdi::kBpRecordSize);
    std::memset(record.get(), 0, agdi::kBpRecordSize);
    agdi::Write<uint32_t>(record.get(), agdi::kBpFlagsOffset,
                          type | (enabled ? agdi::kBpEnabled : 0));
    agdi::Write<uint32_t>(record.get(), agdi::kBpAddressOffset, address);
    agdi::Write<uint32_t>(record.get(), agdi::kBpCountOffset, 1);
    records_.push_back(std::move(record));
    Relink();
    return records_.back().get();
  }
  void Remove(void* record) {
    records_.erase(std::remove_if(records_.begin(), records_.end(),
                                  [&](const auto& r) { return r.get() == record; }),
                   records_.end());
    Relink();
  }
  // Keeps every other flag bit and changes only the enabled bit.
  void Enable(void* record, bool enabled) {
    uint32_t flags = agdi::Read<uint32_t>(record, agdi::kBpFlagsOffset) & ~agdi::kBpEnabled;
    agdi::Write<uint32_t>(record, agdi::kBpFlagsOffset, flags | (enabled ? agdi::kBpEnabled : 0));
  }
  // Returns the address of the head pointer, so a reader that dereferences it sees each relink.
  void* Head() { return &head_; }

private:
  // Rewrites head_ and every next field; the last record's next is null, and an empty list leaves
  // head_ null.
  void Relink() {
    head_ = records_.empty() ? nullptr : records_.front().get();
    for (size_t i = 0; i < records_.size(); ++i)
      agdi::Write<void*>(records_[i].get(), agdi::kBpNextOffset,
                         i + 1 < records_.size() ? records_[i + 1].get() : nullptr);
  }
  void* head_ = nullptr;
  std::vector<std::unique_ptr<uint8_t[]>> records_;
};

} // namespace drivertest
