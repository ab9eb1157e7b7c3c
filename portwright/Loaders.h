#pragma once
// The download sequences: Flash and MTP code memory, and the EEPROM fill.
#include <cstddef>
#include <cstdint>

#include "DeviceContext.h"
#include "FlashDownloadSettings.h"
#include "McuDescription.h"

class Request;

namespace portwright {

class RomLoad {
public:
  RomLoad(DeviceContext* context, const McuDescription& description,
          const FlashDownloadSettings& settings);
  virtual ~RomLoad() = default;
  virtual bool Execute() = 0;

  // Steps shared by the sequences; they act on the code area.
  bool EnterProgMode();
  bool CheckId();
  bool ExitProgMode();
  bool ReadLockState(); // into the code area's lock state
  bool Erase();
  bool Program(int kind);
  bool ReadBack(int kind);
  bool Verify();
  // The way out of a failed sequence: leave programming mode, report a failed
  // leave, and answer false.
  bool Fail();

protected:
  Request* Module() const { return context->requestModule; }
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
};

class MTPLoad final : public RomLoad {
public:
  using RomLoad::RomLoad;
  bool Execute() override;

private:
  void PrepareUnlock();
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
