#include "Loaders.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <vector>

#include "Display.h"
#include "Request.h"
#include "Transfer.h"
#include "platform/ProgressDialog.h"

namespace portwright {

namespace {
constexpr const char* kCheckConnection = "Please Check Connection!!!";
std::atomic<Request*> progressModule{nullptr};

Display& Out() {
  return Display::Instance();
}

uint32_t BigEndian32(const uint8_t* b) {
  return uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
}

// Program and read-back share the transfer behind the progress dialog with the
// code upload of the debug port (Transfer.h); kinds 0, 1 and 2 pick the
// ranges, the span or the whole area, any other kind fails at once.
struct CodeTransfer {
  const char* status;
  bool (Rom::*ranges)();
  bool (Rom::*span)();
  bool (Rom::*whole)();
  const char* doneFormat; // with the area's byte count
  const char* failedText;
};

bool RunCodeTransfer(Rom& code, int kind, const CodeTransfer& t) {
  bool (Rom::*transfer)() = nullptr;
  if (kind == 0)
    transfer = t.ranges;
  else if (kind == 1)
    transfer = t.span;
  else if (kind == 2)
    transfer = t.whole;
  std::function<bool()> run;
  if (transfer)
    run = [&code, transfer] { return (code.*transfer)(); };
  return RunTransferWithProgress(&code, run,
                                 {t.status, "Creat Thread Failed!", t.doneFormat, nullptr,
                                  t.failedText, kCheckConnection, kCheckConnection});
}
} // namespace

Request* ProgressModule() {
  return progressModule.load();
}
void SetProgressModule(Request* module) {
  progressModule.store(module);
}

RomLoad::RomLoad(DeviceContext* context, const Description& description,
                 const FlashDownloadSettings& source)
    : context(context), description(description) {
  std::memcpy(settings, &source, sizeof settings);
}

bool RomLoad::EnterProgMode() {
  if (!Module()->WriteCmd(probe::kGroupProgram, probe::progcmd::kEnter)) {
    Out().Print("Enter ProgMode Failed!!!");
    ShowError(kCheckConnection);
  }
  // The identifier check that follows decides whether the chip answers.
  return true;
}

bool RomLoad::CheckId() {
  uint8_t id[4] = {};
  bool read = Module()->ReadCmd_bytes(probe::kGroupProgram, probe::progcmd::kReadChipId, id, 4);
  uint32_t identifier = BigEndian32(id);
  // A failed read never passes the check, whatever the buffer holds.
  if (read && identifier == static_cast<uint32_t>(description.progId)) {
    Out().Print("ID Check Done.");
    return true;
  }
  const char* format = " ID Check Failed.\n Device ID is  0x%04X";
  Out().Print(format, identifier);
  ShowError(FormatText(format, identifier));
  return false;
}

bool RomLoad::ExitProgMode() {
  if (Module()->WriteCmd(probe::kGroupProgram, probe::progcmd::kLeave))
    return true;
  Out().Print("ProgMode Exit Failed!!!");
  ShowError(kCheckConnection);
  return false;
}

bool RomLoad::Fail() {
  if (!Module()->WriteCmd(probe::kGroupProgram, probe::progcmd::kLeave)) {
    Out().Print("ProgMode Exit Failed!!!");
    ShowError(kCheckConnection);
  }
  return false;
}

bool RomLoad::ReadLockState(uint8_t* locked) {
  Rom& code = *context->codeArea;
  if (!Module()->ReadCmd_bytes(probe::kGroupProgram, probe::progcmd::kLockState, code.lockStatus,
                               4))
    return false;
  code.locked = code.lockStatus[0] != 0;
  *locked = code.locked;
  return true;
}

bool RomLoad::Erase() {
  Rom& code = *context->codeArea;
  const auto& c = *code.commands;
  Request* eraser = code.requestModule;
  if (auto* flash = dynamic_cast<Flash*>(&code))
    eraser = flash->eraseModule;
  else if (auto* mtp = dynamic_cast<MTP*>(&code))
    eraser = mtp->eraseModule;

  bool ok = true;
  if (Flag(setting::kEraseFullChip)) {
    ok = eraser->WriteCmd(c.progGroup, c.eraseAll);
    if (ok)
      Out().Print("Rom MacroErase Done.");
  } else if (Flag(setting::kEraseSectors)) {
    auto sectionSize = static_cast<uint32_t>(description.sectionSize);
    // Without a page size no page can be named; erasing nothing would leave
    // old bytes under the new program.
    ok = sectionSize != 0;
    for (const auto& s : ok ? code.RequiredSegments() : std::vector<ImageSegment>{}) {
      if (s.length == 0)
        continue;
      uint32_t lastPage = static_cast<uint32_t>((uint64_t{s.address} + s.length - 1) / sectionSize);
      for (uint32_t page = s.address / sectionSize; ok && page <= lastPage; ++page) {
        uint32_t address = page * sectionSize;
        uint8_t arg[4] = {static_cast<uint8_t>(address), static_cast<uint8_t>(address >> 8),
                          static_cast<uint8_t>(address >> 16), static_cast<uint8_t>(address >> 24)};
        ok = eraser->WriteCmd_bytes(c.progGroup, c.erasePage, arg, 4);
      }
      if (!ok)
        break;
    }
    if (ok)
      Out().Print("Rom PageErase Done.");
  } else if (Flag(setting::kDoNotErase)) {
    Out().Print("Rom Erase Skipped.");
  } else {
    ok = Module()->WriteCmd(probe::kGroupProgram, c.eraseAll);
    if (ok)
      Out().Print("Rom Erase Done.");
  }
  if (!ok)
    Out().Print("Rom Erase Failed.");
  return ok;
}

bool RomLoad::Program(int kind) {
  if (!Flag(setting::kProgram)) {
    Out().Print("Rom Write Skipped.");
    return true;
  }
  return RunCodeTransfer(*context->codeArea, kind,
                         {"Proggramming...", &Rom::WriteRanges, &Rom::WriteSpan, &Rom::WriteWhole,
                          "Rom Write Done: %d bytes programmed.\n", "Rom Write Failed."});
}

bool RomLoad::ReadBack(int kind) {
  if (!Flag(setting::kVerify))
    return true;
  return RunCodeTransfer(*context->codeArea, kind,
                         {"Uploading...", &Rom::ReadRanges, &Rom::ReadSpan, &Rom::ReadWhole,
                          "Rom Read Done: %d bytes read.\n", "Rom Read Failed."});
}

bool RomLoad::Verify() {
  if (!Flag(setting::kVerify)) {
    Out().Print("Rom Verify Skipped.");
    return true;
  }
  Rom& code = *context->codeArea;
  platform::SetProgressStatus("Verifying...");
  platform::SetProgressPercent(0);
  uint32_t a = 0;
  if (!code.Compare(&a)) {
    const char* boxed = "Rom Verify Failed at 0x%04X";
    Out().Print(boxed, a);
    ShowError(FormatText(boxed, a));
    Out().Print("Rom Verify Failed at 0x%04X.\n", a);
    const uint32_t start = code.required.Start();
    const uint32_t end = code.required.End();
    // Lines stop at the end of the image: there is nothing to show past it.
    for (uint32_t i = 0; i < 16 && uint64_t{a} + i < end; ++i) {
      uint32_t at = a + i;
      Out().Print("Contents mismatch at : 0x%04xH,(ROM =  0x%04xH ,Required = 0x%04xH)! \n", at,
                  code.readBack.Data()[at - start], code.required.Data()[at - start]);
    }
    return false;
  }
  Out().Print("Rom Verify Done: %d bytes Verified.\n", code.ByteCount());
  auto whole = code.required.WholeSegment();
  uint16_t sum = 0;
  for (uint32_t i = 0; i < whole.length; ++i)
    sum = static_cast<uint16_t>(sum + whole.data[i]);
  Out().Print("Rom CheckSum : 0x%04x \n", sum);
  platform::SetProgressPercent(100);
  return true;
}

bool FlashLoad::Execute() {
  EnterProgMode();
  if (!CheckId())
    return Fail();
  if (!ReadLockState(&locked))
    return Fail();
  if (locked) {
    Out().Print("Rom was encrypted.\n");
    Out().Print("Probex is unlocking mcu.Please wait for some time!!!\n");
    auto& code = static_cast<Flash&>(*context->codeArea);
    if (!code.eraseModule->WriteCmd(code.commands->progGroup, code.commands->eraseAll)) {
      Out().Print("Rom Unlock Failed.");
      return Fail();
    }
    Out().Print("Rom Unlock Done.");
    if (!ExitProgMode())
      return Fail();
    EnterProgMode();
    if (!CheckId())
      return Fail();
    // A failed query goes on: the unlock has already erased the chip.
    if (ReadLockState(&locked) && locked) {
      Out().Print("Failed to unlock rom.");
      ShowError("Failed to unlock rom!\n Please try again!");
      return Fail();
    }
  } else if (!Erase()) {
    return Fail();
  }
  if (!Program(0) || !ReadBack(0) || !Verify() || !ExitProgMode())
    return Fail();
  return true;
}

void MTPLoad::PrepareUnlock() {
  Rom& code = *context->codeArea;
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
  code.relock = (value & (1u << bit)) == 0;
  value = static_cast<uint8_t>(value | (1u << bit));
  code.required.Write(address, &value, 1);
}

bool MTPLoad::Execute() {
  EnterProgMode();
  if (!CheckId() || !ReadLockState(&locked))
    return Fail();
  Rom& code = *context->codeArea;
  if (locked) {
    Out().Print("Rom was encrypted.\n");
    Out().Print("Probex is unlocking mcu.Please wait for some time!!!\n");
    PrepareUnlock();
    if (!Program(2) || !ExitProgMode())
      return Fail();
    EnterProgMode();
    if (!CheckId() || !ReadLockState(&locked))
      return Fail();
    if (locked) {
      Out().Print("Rom Unlock failed.");
      ShowError("Failed to unlock rom!\n Please try again!");
      return Fail();
    }
  } else if (!Program(Flag(setting::kEraseFullChip) ? 2 : 0)) {
    return Fail();
  }
  if (!ReadBack(0) || !Verify())
    return Fail();
  if (code.relock == 0) {
    ExitProgMode();
    return true;
  }
  bool relocked = Module()->WriteCmd(probe::kGroupProgram, probe::progcmd::kLock) &&
                  ExitProgMode() && EnterProgMode() && CheckId() && ReadLockState(&locked) &&
                  locked;
  if (relocked) {
    Out().Print("Encryption was successful.");
    ExitProgMode();
    return true;
  }
  Out().Print("Failed to encrypt mcu.\n");
  ShowError("Failed to lock rom!\nPlease try again!");
  return Fail();
}

bool EepromLoad::Execute() {
  if (!Flag(setting::kEraseFullEeprom))
    return true;
  Rom& eeprom = *context->eepromArea;
  std::vector<uint8_t> blank(eeprom.size, 0xFF);
  eeprom.required.Write(0, blank.data(), eeprom.size);
  EnterProgMode();
  if (!CheckId())
    return Fail();
  uint32_t a = 0;
  if (eeprom.WriteWhole() && eeprom.ReadWhole() && eeprom.Compare(&a)) {
    Out().Print("Eeprom Write Done: %d bytes programmed.\n", eeprom.ByteCount());
    Out().Print("Eeprom was set to be %d bytes 0xff.\n", eeprom.ByteCount());
    return true;
  }
  const char* boxed = "Eeprom Verify Failed at 0x%04X";
  ShowError(FormatText(boxed, a));
  Out().Print("Eeprom Verify Failed at 0x%04X.\n", a);
  return Fail();
}

} // namespace portwright
