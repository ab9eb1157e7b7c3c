/*
 * Runs the download sequences for the code area and the EEPROM. Each Execute checks the image,
 * enters programming mode and runs its steps through FirstFailure until one fails. Finish records
 * the first failure, reports it and tries to leave programming mode. Flash and MTP chips differ
 * when locked: Flash unlocks by erasing everything, while MTP programs the image with the lock bit
 * set and may lock again afterwards. Transfers run on a polled thread behind the progress dialog.
 */
#include "Loaders.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <vector>

#include "Display.h"
#include "Request.h"
#include "Transfer.h"
#include "platform/ProgressDialog.h"

namespace portwright {

namespace {
constexpr const char* kCheckConnection = "Please Check Connection!!!";
constexpr const char* kStillLocked = "Failed to unlock rom!\n Please try again!";
constexpr const char* kEmptyImage = "Rom image is empty: nothing to program.";
// Written by SetProgressModule and read by RunCodeTransfer, always through atomic store and load.
std::atomic<Request*> progressModule{nullptr};

Display& Out() {
  return Display::Instance();
}

// Kind 0 selects the ranges transfer, 1 the span and 2 the whole area. Any other kind leaves the
// pointer null, so the thread's transfer answers false.
bool RunAreaTransfer(Rom& area, int kind, bool (Rom::*ranges)(), bool (Rom::*span)(),
                     bool (Rom::*whole)(), TransferOutcome* outcome) {
  bool (Rom::*transfer)() = nullptr;
  if (kind == 0)
    transfer = ranges;
  else if (kind == 1)
    transfer = span;
  else if (kind == 2)
    transfer = whole;
  *outcome = RunTransferThread([&] { return transfer && (area.*transfer)(); });
  return *outcome == TransferOutcome::Done;
}

// Program and read-back share the transfer behind the progress dialog: status
// text, unit size and a polled transfer thread.
struct CodeTransfer {
  const char* status;
  bool (Rom::*ranges)();
  bool (Rom::*span)();
  bool (Rom::*whole)();
  const char* doneFormat; // with the area's byte count
  Failure failure;
};

// A missing thread returns before the percentage reaches 100. A failed transfer still shows 100
// but prints no done message.
StepFailure RunCodeTransfer(Rom& code, int kind, const CodeTransfer& t) {
  platform::SetProgressStatus(t.status);
  if (Request* poll = ProgressModule())
    poll->ResetWRUnitSize(probe::kDefaultUnitSize);
  platform::SetProgressPercent(0);
  TransferOutcome outcome;
  bool ok = RunAreaTransfer(code, kind, t.ranges, t.span, t.whole, &outcome);
  if (outcome == TransferOutcome::NoThread)
    return {Failure::NoThread};
  platform::SetProgressPercent(100);
  if (!ok)
    return {t.failure};
  Out().Print(t.doneFormat, code.ByteCount());
  return {};
}

// The first failure of steps run in order; the rest do not run.
StepFailure FirstFailure(std::initializer_list<std::function<StepFailure()>> steps) {
  // A StepFailure tests true only when it holds a failure, so the first failing step ends the
  // loop.
  for (const auto& step : steps)
    if (StepFailure f = step())
      return f;
  return {};
}
} // namespace

Request* ProgressModule() {
  return progressModule.load();
}
void SetProgressModule(Request* module) {
  progressModule.store(module);
}

// The settings are copied as raw bytes, and Flag later reads single fields by their offset.
RomLoad::RomLoad(DeviceContext* context, const McuDescription& description,
                 const FlashDownloadSettings& source)
    : context(context), description(description) {
  std::memcpy(settings, &source, sizeof settings);
}

StepFailure RomLoad::EnterProgMode() {
  if (!Module()->WriteCmd(probe::kGroupProgram, probe::progcmd::kEnter))
    return {Failure::EnterProgMode};
  return {};
}

StepFailure RomLoad::CheckId() {
  uint8_t id[4] = {};
  bool read = Module()->ReadCmd_bytes(probe::kGroupProgram, probe::progcmd::kReadChipId, id, 4);
  // The identifier is big-endian: bytes 12 34 56 78 give 0x12345678.
  uint32_t identifier = probe::GetBig32(id);
  // A failed read never passes the check, whatever the buffer holds.
  if (!read || identifier != static_cast<uint32_t>(description.ProgID))
    return {Failure::ChipId, identifier};
  Out().Print("ID Check Done.");
  return {};
}

StepFailure RomLoad::ExitProgMode() {
  if (!Module()->WriteCmd(probe::kGroupProgram, probe::progcmd::kLeave))
    return {Failure::LeaveProgMode};
  return {};
}

StepFailure RomLoad::ReadLockState() {
  Rom& code = Code();
  if (!Module()->ReadCmd_bytes(probe::kGroupProgram, probe::progcmd::kLockState, code.lockStatus,
                               4))
    return {Failure::LockQuery};
  // Only the first status byte decides the lock. The other bytes stay in lockStatus for MTPLoad.
  code.locked = code.lockStatus[0] != 0;
  return {};
}

// The identifier check decides the result, so a failed enter is only reported.
StepFailure RomLoad::Reenter() {
  Report(EnterProgMode()); // the identifier check that follows decides
  return CheckId();
}

// Prints and boxes one text per failure kind, using the value as an address or identifier where
// the kind carries one.
void RomLoad::Report(const StepFailure& f) {
  const uint32_t v = f.value;
  switch (f.kind) {
  case Failure::None:
  case Failure::LockQuery: // says nothing of its own
    return;
  case Failure::EnterProgMode:
    Out().Print("Enter ProgMode Failed!!!");
    ShowError(kCheckConnection);
    return;
  case Failure::ChipId: {
    const char* format = " ID Check Failed.\n Device ID is  0x%04X";
    Out().Print(format, v);
    ShowError(FormatText(format, v));
    return;
  }
  case Failure::LeaveProgMode:
    Out().Print("ProgMode Exit Failed!!!");
    ShowError(kCheckConnection);
    return;
  case Failure::Erase:
    Out().Print("Rom Erase Failed.");
    return;
  case Failure::NoThread:
    ShowError("Creat Thread Failed!");
    return;
  case Failure::Program:
  case Failure::ReadBack:
    Out().Print(f.kind == Failure::Program ? "Rom Write Failed." : "Rom Read Failed.");
    Out().Print(kCheckConnection);
    ShowError(kCheckConnection);
    return;
  case Failure::Verify: {
    // After the boxed and printed messages, up to 16 bytes from the failing address are listed.
    // For example, v 0x100 with end 0x108 gives 8 lines.
    const char* boxed = "Rom Verify Failed at 0x%04X";
    Out().Print(boxed, v);
    ShowError(FormatText(boxed, v));
    Out().Print("Rom Verify Failed at 0x%04X.\n", v);
    const Rom& code = Code();
    const uint32_t start = code.required.Start();
    const uint32_t end = code.required.End();
    // Lines stop at the end of the image: there is nothing to show past it.
    for (uint32_t i = 0; i < 16 && uint64_t{v} + i < end; ++i) {
      uint32_t at = v + i;
      Out().Print("Contents mismatch at : 0x%04xH,(ROM =  0x%04xH ,Required = 0x%04xH)! \n", at,
                  code.readBack.Data()[at - start], code.required.Data()[at - start]);
    }
    return;
  }
  case Failure::Unlock:
    Out().Print("Rom Unlock Failed.");
    return;
  case Failure::StillLocked:
    Out().Print("Failed to unlock rom.");
    ShowError(kStillLocked);
    return;
  case Failure::MtpStillLocked:
    Out().Print("Rom Unlock failed.");
    ShowError(kStillLocked);
    return;
  case Failure::Relock:
    Out().Print("Failed to encrypt mcu.\n");
    ShowError("Failed to lock rom!\nPlease try again!");
    return;
  case Failure::EmptyImage:
    Out().Print(kEmptyImage);
    ShowError(kEmptyImage);
    return;
  case Failure::EepromVerify: {
    const char* boxed = "Eeprom Verify Failed at 0x%04X";
    ShowError(FormatText(boxed, v));
    Out().Print("Eeprom Verify Failed at 0x%04X.\n", v);
    return;
  }
  }
}

// After the first failure is reported, the exit is tried and its own failure is reported too.
// lastFailure keeps only the first failure.
bool RomLoad::Finish(const StepFailure& f) {
  lastFailure = f;
  if (!f)
    return true;
  Report(f);
  Report(ExitProgMode());
  return false;
}

// An empty image is refused only when programming is requested. A verify-only run may go on.
StepFailure RomLoad::CheckImage() {
  if (Flag(offsetof(FlashDownloadSettings, Program)) && Code().ByteCount() == 0)
    return {Failure::EmptyImage};
  return {};
}

// Refuse is used before programming mode is entered, so there is nothing to leave.
bool RomLoad::Refuse(const StepFailure& f) {
  lastFailure = f;
  Report(f);
  return false;
}

// Programs and reads back through the span transfer, with no lock handling.
bool RomLoad::ExecuteSimple() {
  if (StepFailure f = CheckImage())
    return Refuse(f);
  Report(EnterProgMode()); // the identifier check that follows decides
  return Finish(FirstFailure({
      [&] { return CheckId(); },
      [&] { return Erase(); },
      [&] { return Program(1); },
      [&] { return ReadBack(1); },
      [&] { return Verify(); },
      [&] { return ExitProgMode(); },
  }));
}

// Page erase runs only when sectors are chosen and full chip is not. For example, with a section
// size of 512, a segment at 0x300 of length 0x300 ends at 0x5FF. That covers pages 1 and 2, erased
// at 0x200 and 0x400. The 64-bit sum keeps a segment ending at the top of the address space from
// wrapping.
StepFailure RomLoad::Erase() {
  Rom& code = Code();
  const auto& c = *code.commands;
  Request* eraser = code.requestModule;
  if (Flag(offsetof(FlashDownloadSettings, Erase_Sectios)) &&
      !Flag(offsetof(FlashDownloadSettings, Erase_Full_Chip))) {
    auto sectionSize = static_cast<uint32_t>(description.SectionSize);
    // Without a page size no page can be named; erasing nothing would leave
    // old bytes under the new program.
    if (sectionSize == 0)
      return {Failure::Erase};
    for (const auto& s : code.RequiredSegments()) {
      if (s.length == 0)
        continue;
      uint32_t lastPage = static_cast<uint32_t>((uint64_t{s.address} + s.length - 1) / sectionSize);
      for (uint32_t page = s.address / sectionSize; page <= lastPage; ++page) {
        uint8_t arg[4];
        // Each page address goes out little-endian.
        probe::PutLittle32(arg, page * sectionSize);
        if (!eraser->WriteCmd_bytes(c.progGroup, c.erasePage, arg, 4))
          return {Failure::Erase};
      }
    }
    Out().Print("Rom PageErase Done.");
    return {};
  }
  bool full = Flag(offsetof(FlashDownloadSettings, Erase_Full_Chip));
  // Full chip erase overrides Do_Not_Erase.
  if (!full && Flag(offsetof(FlashDownloadSettings, Do_Not_Erase))) {
    Out().Print("Rom Erase Skipped.");
    return {};
  }
  // Without a choice the whole chip is erased too.
  if (!eraser->WriteCmd(c.progGroup, c.eraseAll))
    return {Failure::Erase};
  Out().Print(full ? "Rom MacroErase Done." : "Rom Erase Done.");
  return {};
}

// With programming switched off the step succeeds, so the sequence goes on.
StepFailure RomLoad::Program(int kind) {
  if (!Flag(offsetof(FlashDownloadSettings, Program))) {
    Out().Print("Rom Write Skipped.");
    return {};
  }
  return RunCodeTransfer(Code(), kind,
                         {"Proggramming...", &Rom::WriteRanges, &Rom::WriteSpan, &Rom::WriteWhole,
                          "Rom Write Done: %d bytes programmed.\n", Failure::Program});
}

// Without Verify the read-back is skipped silently; Verify prints the skip.
StepFailure RomLoad::ReadBack(int kind) {
  if (!Flag(offsetof(FlashDownloadSettings, Verify)))
    return {};
  return RunCodeTransfer(Code(), kind,
                         {"Uploading...", &Rom::ReadRanges, &Rom::ReadSpan, &Rom::ReadWhole,
                          "Rom Read Done: %d bytes read.\n", Failure::ReadBack});
}

StepFailure RomLoad::Verify() {
  if (!Flag(offsetof(FlashDownloadSettings, Verify))) {
    Out().Print("Rom Verify Skipped.");
    return {};
  }
  Rom& code = Code();
  platform::SetProgressStatus("Verifying...");
  platform::SetProgressPercent(0);
  uint32_t a = 0;
  if (!code.Compare(&a))
    return {Failure::Verify, a};
  Out().Print("Rom Verify Done: %d bytes Verified.\n", code.ByteCount());
  auto whole = code.required.WholeSegment();
  // The checksum is the 16-bit wrapping sum of the required image bytes: 0xFF and 0x02 give
  // 0x0101.
  uint16_t sum = 0;
  for (uint32_t i = 0; i < whole.length; ++i)
    sum = static_cast<uint16_t>(sum + whole.data[i]);
  Out().Print("Rom CheckSum : 0x%04x \n", sum);
  platform::SetProgressPercent(100);
  return {};
}

void RomLoad::AnnounceUnlock() {
  Out().Print("Rom was encrypted.\n");
  Out().Print("Probex is unlocking mcu.Please wait for some time!!!\n");
}

// A locked Flash chip runs Unlock in place of Erase, since Unlock's erase-all already clears the
// chip.
bool FlashLoad::Execute() {
  if (StepFailure f = CheckImage())
    return Refuse(f);
  Report(EnterProgMode()); // the identifier check that follows decides
  return Finish(FirstFailure({
      [&] { return CheckId(); },
      [&] { return ReadLockState(); },
      [&] { return Code().locked ? Unlock() : Erase(); },
      [&] { return Program(0); },
      [&] { return ReadBack(0); },
      [&] { return Verify(); },
      [&] { return ExitProgMode(); },
  }));
}

// Erase-all clears a Flash chip's protection with its contents.
StepFailure FlashLoad::Unlock() {
  AnnounceUnlock();
  Rom& code = Code();
  if (!code.requestModule->WriteCmd(code.commands->progGroup, code.commands->eraseAll))
    return {Failure::Unlock};
  Out().Print("Rom Unlock Done.");
  if (StepFailure f = FirstFailure({[&] { return ExitProgMode(); }, [&] { return Reenter(); }}))
    return f;
  // A failed query goes on: the unlock has already erased the chip.
  if (!ReadLockState() && code.locked)
    return {Failure::StillLocked};
  return {};
}

void MTPLoad::PrepareUnlock() {
  Rom& code = Code();
  // Byte 1 gives the bit number and bytes 2 and 3 give a little-endian address. For example, 3,
  // 0x10, 0x02 names bit 3 of the byte at 0x0210.
  uint32_t bit = code.lockStatus[1];
  uint32_t address = code.lockStatus[2] + 256u * code.lockStatus[3];
  // A lock byte outside the image (or a bit number beyond a byte) cannot be
  // expressed by the program: it is left alone and the chip is not locked
  // again afterwards.
  if (bit > 7 || !code.required.Contains(address, 1)) {
    code.relock = 0;
    return;
  }
  uint8_t value = code.required.Data()[address - code.required.Start()];
  // A clear bit in the image means it asks for protection, so the chip is locked again after
  // download. Setting the bit lets programming clear the protection.
  code.relock = (value & (1u << bit)) == 0;
  value = static_cast<uint8_t>(value | (1u << bit));
  code.required.Write(address, &value, 1);
}

// MTP has no erase step. Full chip erase selects the whole transfer, and otherwise only the
// required ranges are programmed.
bool MTPLoad::Execute() {
  if (StepFailure f = CheckImage())
    return Refuse(f);
  // Only this download's image may ask for the chip to be locked again: an
  // unlocked chip's image protects itself when it is programmed.
  Code().relock = 0;
  Report(EnterProgMode()); // the identifier check that follows decides
  return Finish(FirstFailure({
      [&] { return CheckId(); },
      [&] { return ReadLockState(); },
      [&] {
        return Code().locked
                   ? Unlock()
                   : Program(Flag(offsetof(FlashDownloadSettings, Erase_Full_Chip)) ? 2 : 0);
      },
      [&] { return ReadBack(0); },
      [&] { return Verify(); },
      [&] { return Relock(); },
  }));
}

// Programming the image with the lock bit set clears an MTP chip's
// protection; the image keeps the rest.
StepFailure MTPLoad::Unlock() {
  AnnounceUnlock();
  PrepareUnlock();
  // Unlocking programs the whole image, then re-enters programming mode and reads the lock again
  // to see whether protection cleared.
  if (StepFailure f = FirstFailure({[&] { return Program(2); }, [&] { return ExitProgMode(); },
                                    [&] { return Reenter(); }, [&] { return ReadLockState(); }}))
    return f;
  return Code().locked ? StepFailure{Failure::MtpStillLocked} : StepFailure{};
}

// Locks the chip again when the image asks for it, and leaves programming mode.
StepFailure MTPLoad::Relock() {
  // Without a relock request the exit's failure is only reported, and the step still succeeds.
  if (Code().relock == 0) {
    Report(ExitProgMode());
    return {};
  }
  bool locked = false;
  // The chip counts as locked only when the lock command, exit, re-entry and query all succeed and
  // the first status byte is set. Any failure on the way is reported here and then replaced by
  // Relock.
  if (Module()->WriteCmd(probe::kGroupProgram, probe::progcmd::kLock)) {
    StepFailure f = FirstFailure({[&] { return ExitProgMode(); }, [&] { return Reenter(); },
                                  [&] { return ReadLockState(); }});
    Report(f);
    locked = !f && Code().locked;
  }
  if (!locked)
    return {Failure::Relock};
  Out().Print("Encryption was successful.");
  Report(ExitProgMode());
  return {};
}

// Without the full EEPROM erase flag nothing is done and the call succeeds. Otherwise the whole
// required image is set to 0xFF before writing.
bool EepromLoad::Execute() {
  if (!Flag(offsetof(FlashDownloadSettings, Erase_Full_Eeprom)))
    return true;
  Rom& eeprom = *context->eepromArea;
  std::vector<uint8_t> blank(eeprom.size, 0xFF);
  eeprom.required.Write(0, blank.data(), eeprom.size);
  Report(EnterProgMode()); // the identifier check that follows decides
  return Finish(
      FirstFailure({[&] { return CheckId(); },
                    [&]() -> StepFailure {
                      uint32_t a = 0;
                      // A failed write or read reports the verify failure at address 0, since the
                      // address is still zero.
                      if (!eeprom.WriteWhole() || !eeprom.ReadWhole() || !eeprom.Compare(&a))
                        return {Failure::EepromVerify, a};
                      Out().Print("Eeprom Write Done: %d bytes programmed.\n", eeprom.ByteCount());
                      Out().Print("Eeprom was set to be %d bytes 0xff.\n", eeprom.ByteCount());
                      return {};
                    }}));
}

} // namespace portwright
