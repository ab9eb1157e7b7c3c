#include <cstring>
#include <functional>

#include "Display.h"
#include "Ports.h"
#include "Request.h"
#include "Transfer.h"
#include "platform/ProgressDialog.h"

namespace portwright {

namespace {
using namespace probe::debugcmd;
constexpr const char* kUploadFailed = "Code Upload Failed.";
constexpr const char* kIdCheckFailed = "ID Check Failed\n Device ID is  0x%04X";
constexpr const char* kEncrypted = "Rom is Encrypted.\n Please unlock your rom first for debug.";

Display& Out() {
  return Display::Instance();
}

// Kind 3 reads the code memory with begin and end commands, kind 2 fetches it
// with the data stream alone.
bool IsUploadKind(int32_t kind) {
  return kind == 2 || kind == 3;
}

// Copies from an image when the whole range lies inside it.
bool CopyOut(const MemoryImage& image, uint8_t* buffer, uint32_t address, uint32_t length) {
  if (!buffer || address < image.Start() || address > image.End() ||
      uint64_t{address} + length > image.End())
    return false;
  std::memcpy(buffer, image.Data() + (address - image.Start()), length);
  return true;
}
} // namespace

Debug& Debug::Instance() {
  static Debug port;
  return port;
}

void Debug::SetContext(DeviceContext* context, const McuDescription& description) {
  context_ = context;
  description_ = description;
}

bool Debug::ReadData(uint8_t* buffer, uint32_t address, uint32_t length) {
  return context_ && context_->dataRam.Read(address, buffer, length);
}
bool Debug::ReadIdata(uint8_t* buffer, uint32_t address, uint32_t length) {
  return context_ && context_->idataRam.Read(address, buffer, length);
}
bool Debug::ReadSfr(uint8_t* buffer, uint32_t address, uint32_t length) {
  return context_ && context_->sfrRam.Read(address, buffer, length);
}
bool Debug::ReadXdata(uint8_t* buffer, uint32_t address, uint32_t length) {
  return context_ && context_->xdataRam.Read(address, buffer, length);
}

bool Debug::ReadCode(uint8_t* buffer, uint32_t address, uint32_t length) {
  // Served from the uploaded copy; a range it does not hold copies nothing.
  if (context_ && context_->codeArea)
    CopyOut(context_->codeArea->readBack, buffer, address, length);
  return true;
}

bool Debug::ReadEeprom(uint8_t* buffer, uint32_t address, uint32_t length) {
  if (!context_ || !context_->eepromArea)
    return false;
  Rom& eeprom = *context_->eepromArea;
  // The whole EEPROM is read again every time; an MCU without one has
  // nothing to read (and a stream of length 0 would reset the protocol).
  if (eeprom.size != 0)
    eeprom.DebugReadWhole();
  return CopyOut(eeprom.readBack, buffer, address, length);
}

bool Debug::WriteCode(const uint8_t*, uint32_t, uint32_t) {
  return true;
}
bool Debug::WriteXdata(const uint8_t* buffer, uint32_t address, uint32_t length) {
  return context_ && context_->xdataRam.Write(address, buffer, length);
}
bool Debug::WriteIdata(const uint8_t* buffer, uint32_t address, uint32_t length) {
  return context_ && context_->idataRam.Write(address, buffer, length);
}
bool Debug::WriteData(const uint8_t* buffer, uint32_t address, uint32_t length) {
  return context_ && context_->dataRam.Write(address, buffer, length);
}
bool Debug::WriteSfr(const uint8_t* buffer, uint32_t address, uint32_t length) {
  return context_ && context_->sfrRam.Write(address, buffer, length);
}

bool Debug::WriteEeprom(const uint8_t* buffer, uint32_t address, uint32_t length) {
  if (!context_ || !context_->eepromArea)
    return false;
  Rom& eeprom = *context_->eepromArea;
  if (buffer)
    eeprom.required.Write(address, buffer, length);
  // Every range written since Configure goes out again, not only this one.
  return eeprom.DebugWriteRanges();
}

bool Debug::ReadIdentifier(uint32_t* identifier) {
  uint8_t id[4] = {};
  bool read = Module()->ReadCmd_bytes(probe::kGroupDebug, kReadChipId, id, 4);
  *identifier = uint32_t{id[0]} << 24 | uint32_t{id[1]} << 16 | uint32_t{id[2]} << 8 | id[3];
  return read;
}

bool Debug::EnterDebug(int32_t kind) {
  uploadKind_ = kind;
  // Only kinds 2 and 3 name an upload; anything else is refused before the
  // probe is asked, so nothing is left half done.
  if (!context_ || !IsUploadKind(kind))
    return false;
  if (!Module()->WriteCmd(probe::kGroupDebug, kEnter)) {
    Out().Print("Enter DebugMode Failed.");
    return false;
  }
  uint32_t identifier = 0;
  // A failed read never passes the check: it counts as a mismatch and shows
  // the identifier as the zeroed buffer gives it.
  bool read = ReadIdentifier(&identifier);
  if (!read || identifier != static_cast<uint32_t>(description_.DebugID)) {
    Out().Print(kIdCheckFailed, identifier);
    ShowError(FormatText(kIdCheckFailed, identifier));
    return false;
  }
  Out().Print("ID Check Done.\n");
  // The protection state must be known before any code is read.
  if (!Module()->ReadCmd_bytes(probe::kGroupDebug, kLockState, context_->encryptionStatus, 4))
    return false;
  context_->encrypted = context_->encryptionStatus[0] != 0;
  if (context_->encrypted) {
    Out().Print(kEncrypted);
    ShowError(kEncrypted);
    return false;
  }
  if (Upload(kind))
    return true;
  Out().Print(kUploadFailed);
  ShowError(kUploadFailed);
  return false;
}

bool Debug::Upload(int32_t kind) {
  Rom* code = context_->codeArea.get();
  return platform::RunWithProgress([code, kind] {
    std::function<bool()> transfer;
    // DebugFetchWhole always answers true: kind 2 reports success whatever
    // the stream gave.
    if (code)
      transfer = [code, kind] {
        return kind == 3 ? code->DebugReadWhole() : code->DebugFetchWhole();
      };
    return RunTransferWithProgress(code, transfer,
                                   {"Uploading All Code...", "Create Thread Failed!",
                                    "Rom Read Done: %d bytes read.\n", "Rom Read Done.\n",
                                    "Rom Read Failed.\n", "Please Check Connection!!!\n",
                                    "Please Check Connection!!!\n"});
  });
}

bool Debug::IsIdMismatch() {
  if (!context_)
    return true;
  uint32_t identifier = 0;
  return !ReadIdentifier(&identifier) || identifier != static_cast<uint32_t>(description_.DebugID);
}

bool Debug::ReloadCode() {
  if (context_ && IsUploadKind(uploadKind_) && Upload(uploadKind_))
    return true;
  Out().Print(kUploadFailed);
  ShowError(kUploadFailed);
  return false;
}

bool Debug::Noop() {
  return true;
}

bool Debug::ExitDebug() {
  if (!context_)
    return false;
  if (Module()->WriteCmd(probe::kGroupProgram, probe::progcmd::kLeave))
    return true;
  Out().Print("Debug Exit Failed!!!");
  ShowError("Please Check Connection!!!");
  return false;
}

bool Debug::QueryStopped(bool* stopped) {
  if (!context_ || !Module()->ReadCmd_bytes(probe::kGroupDebug, kRunStatus, context_->targetStatus,
                                            kRunStatusSize))
    return false;
  const uint8_t* s = context_->targetStatus;
  if (stopped)
    *stopped = s[0] != 0 || s[1] != 0 || s[2] != 0 || s[3] != 0;
  return true;
}

bool Debug::ResetTarget() {
  return context_ && Module()->WriteCmd(probe::kGroupDebug, kReset);
}

bool Debug::ReadPc(uint8_t* buffer) {
  return context_ && Module()->ReadCmd_bytes(probe::kGroupDebug, kReadPc, buffer, 2);
}

bool Debug::WritePc(uint32_t value) {
  uint16_t word = static_cast<uint16_t>(value);
  return context_ && Module()->WriteCmd_statcode(probe::kGroupDebug, kSetPc, &word);
}

bool Debug::SyncRams() {
  // All four, in this order, whatever one of them answers.
  bool data = context_->dataRam.Sync();
  bool sfr = context_->sfrRam.Sync();
  bool idata = context_->idataRam.Sync();
  bool xdata = context_->xdataRam.Sync();
  return data && sfr && idata && xdata;
}

bool Debug::Halt() {
  if (!context_ || !Module()->WriteCmd(probe::kGroupDebug, kHalt))
    return false;
  return SyncRams();
}

bool Debug::Step() {
  if (!context_ || !Module()->WriteCmd(probe::kGroupDebug, kStep))
    return false;
  return SyncRams();
}

bool Debug::Run() {
  uint8_t pc[4] = {};
  if (!ReadPc(pc))
    return false;
  // The run command takes the PC with its bytes swapped: low byte first on
  // the wire.
  uint16_t word = static_cast<uint16_t>(pc[0] | pc[1] << 8);
  return Module()->WriteCmd_statcode(probe::kGroupDebug, kRun, &word);
}

bool Debug::BreakpointCommand(uint8_t code, uint32_t address, uint32_t index) {
  // The table holds breakpointCount + 1 entries.
  if (!context_ || index > context_->breakpointCount)
    return false;
  uint8_t data[kBreakpointArgSize] = {};
  for (int i = 0; i < 4; ++i) {
    data[i] = static_cast<uint8_t>(address >> (8 * i));
    data[4 + i] = static_cast<uint8_t>(index >> (8 * i));
  }
  if (!Module()->WriteCmd_bytes(probe::kGroupDebug, code, data, kBreakpointArgSize))
    return false;
  context_->breakpoints[index] = code == kSetBreakpoint ? address : 0;
  return true;
}

bool Debug::SetBreakpoint(uint32_t address, uint32_t index) {
  return BreakpointCommand(kSetBreakpoint, address, index);
}

bool Debug::ClearBreakpoint(uint32_t address, uint32_t index) {
  return BreakpointCommand(kClearBreakpoint, address, index);
}

} // namespace portwright
