#pragma once
// The download sequences: Flash and MTP code memory, and the EEPROM fill.
#include <cstddef>
#include <cstdint>

#include "DeviceContext.h"
#include "FlashDownloadSettings.h"
#include "McuDescription.h"

class Request;

namespace portwright {

// What stopped a download step. The steps only return it; the sequence
// reports it once, where it stops, with the texts the host shows.
enum class Failure {
  None,
  EnterProgMode,
  ChipId, // value: the identifier read
  LeaveProgMode,
  LockQuery,
  Erase,
  NoThread,
  Program,
  ReadBack,
  Verify, // value: the first differing address
  Unlock,
  StillLocked,
  MtpStillLocked,
  Relock,
  EepromVerify, // value: the first differing address
  EmptyImage,   // nothing written to the code image: nothing to program
};

struct StepFailure {
  Failure kind = Failure::None;
  uint32_t value = 0;
  explicit operator bool() const { return kind != Failure::None; }
};

class RomLoad {
public:
  RomLoad(DeviceContext* context, const McuDescription& description,
          const FlashDownloadSettings& settings);
  virtual ~RomLoad() = default;
  virtual bool Execute() = 0;
  // The simple download: erase, program, read back and verify the code area.
  bool ExecuteSimple();

  // What stopped the last sequence; Failure::None after a success.
  StepFailure lastFailure;

protected:
  // Steps shared by the sequences; they act on the code area.
  StepFailure EnterProgMode();
  StepFailure CheckId();
  StepFailure ExitProgMode();
  StepFailure ReadLockState(); // into the code area's lock state
  StepFailure Reenter();       // programming mode again, and the identifier check
  StepFailure Erase();
  StepFailure Program(int kind);
  StepFailure ReadBack(int kind);
  StepFailure Verify();
  void AnnounceUnlock();
  // Refuses a download that would program an empty code image, before any
  // request: erasing the chip would only destroy what it holds.
  StepFailure CheckImage();
  // A failure found before programming mode was entered: reported, nothing sent.
  bool Refuse(const StepFailure& failure);

  // Prints and boxes the texts of a failure (nothing for none).
  void Report(const StepFailure& failure);
  // The end of a sequence: after a failure, report it, leave programming
  // mode and answer false.
  bool Finish(const StepFailure& failure);

  Request* Module() const { return context->requestModule; }
  Rom& Code() const { return *context->codeArea; }
  // A flag of the settings record, given as offsetof(FlashDownloadSettings,
  // field): read as a byte, since the host's record may hold any value there.
  bool Flag(size_t offset) const { return settings[offset] != 0; }

  DeviceContext* context;
  McuDescription description;
  uint8_t settings[sizeof(FlashDownloadSettings)];
};

class FlashLoad final : public RomLoad {
public:
  using RomLoad::RomLoad;
  bool Execute() override;

private:
  StepFailure Unlock();
};

class MTPLoad final : public RomLoad {
public:
  using RomLoad::RomLoad;
  bool Execute() override;

private:
  void PrepareUnlock();
  StepFailure Unlock();
  StepFailure Relock();
};

class EepromLoad final : public RomLoad {
public:
  using RomLoad::RomLoad;
  bool Execute() override;
};

// The module through which progress is polled (the one SetRequestModule gave).
Request* ProgressModule();
void SetProgressModule(Request* module);

} // namespace portwright
