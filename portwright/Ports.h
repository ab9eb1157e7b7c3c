/*
 * Declares the three port singletons. Deviceinit owns a device context and loaders through
 * unique_ptr. Debug and Prog hold only raw pointers and their own copy of the MCU description, all
 * set by SetContext, so whatever they are given must stay alive while they use it. Until Prog has
 * a context, each of its operations answers false.
 */
#pragma once
// The port singletons and the library-wide state they share.
#include <memory>

#include "DeviceContext.h"
#include "Loaders.h"
#include "PortInterfaces.h"

namespace portwright {

class Deviceinit final : public DeviceInitPort {
public:
  void SetRequestModule(Request* module) override;
  DeviceContext* Configure(const FlashDownloadSettings* settings, int32_t codeType,
                           int32_t optionType, int32_t debugId, int32_t progId, int32_t bpNum,
                           int32_t alignMode, int32_t sectionSize, int32_t xramSize,
                           int32_t codeSize, int32_t optionSize, int32_t eepromSize,
                           int32_t romDefaultValue) override;
  bool SoftReset() override;
  bool ReadProbeInfo(uint8_t* buffer) override;
  bool SetPower(uint8_t selection) override;
  bool ResetAndRun() override;
  bool SetClock(uint8_t selection) override;

  static Deviceinit& Instance();

private:
  Request* requestModule_ = nullptr;    // from SetRequestModule
  Request* configuredModule_ = nullptr; // taken by Configure, used by slots 2-6
  // A value copy; Debug and Prog keep copies of their own.
  McuDescription description_;
  std::unique_ptr<DeviceContext> context_;
  // Held through the base class, so this one member can hold any RomLoad sequence, such as
  // FlashLoad or MTPLoad.
  std::unique_ptr<RomLoad> codeLoader_;
  std::unique_ptr<EepromLoad> eepromLoader_;
};

// The debug port. Configure hands it the device context; its operations are
// still to come and answer false until then.
class Debug final : public DebugPort {
public:
  bool ReadData(uint8_t* buffer, uint32_t address, uint32_t length) override;
  bool ReadIdata(uint8_t* buffer, uint32_t address, uint32_t length) override;
  bool ReadSfr(uint8_t* buffer, uint32_t address, uint32_t length) override;
  bool ReadXdata(uint8_t* buffer, uint32_t address, uint32_t length) override;
  bool ReadCode(uint8_t* buffer, uint32_t address, uint32_t length) override;
  bool ReadEeprom(uint8_t* buffer, uint32_t address, uint32_t length) override;
  bool WriteCode(const uint8_t* buffer, uint32_t address, uint32_t length) override;
  bool WriteXdata(const uint8_t* buffer, uint32_t address, uint32_t length) override;
  bool WriteIdata(const uint8_t* buffer, uint32_t address, uint32_t length) override;
  bool WriteData(const uint8_t* buffer, uint32_t address, uint32_t length) override;
  bool WriteSfr(const uint8_t* buffer, uint32_t address, uint32_t length) override;
  bool WriteEeprom(const uint8_t* buffer, uint32_t address, uint32_t length) override;
  bool EnterDebug(int32_t kind) override;
  bool IsIdMismatch() override;
  bool ReloadCode() override;
  bool Noop() override;
  bool ExitDebug() override;
  bool QueryStopped(bool* stopped) override;
  bool ResetTarget() override;
  bool ReadPc(uint8_t* buffer) override;
  bool WritePc(uint32_t value) override;
  bool Halt() override;
  bool Step() override;
  bool Run() override;
  bool SetBreakpoint(uint32_t address, uint32_t index) override;
  bool ClearBreakpoint(uint32_t address, uint32_t index) override;

  // Stores the pointer without taking ownership and copies the description.
  void SetContext(DeviceContext* context, const McuDescription& description);
  static Debug& Instance();

private:
  // Not owned; null until SetContext.
  DeviceContext* context_ = nullptr;
  // A value copy, so later changes to the caller's description do not reach it.
  McuDescription description_;
  int32_t uploadKind_ = 0;
};

class Prog final : public ProgPort {
public:
  bool ClearImages() override;
  bool LoadCode(uint32_t address, const uint8_t* source, uint32_t length) override;
  bool Download(int32_t kind) override;

  // Stores all four values without owning the pointers. Either loader may be null; FullDownload
  // and SimpleDownload check for that.
  void SetContext(DeviceContext* context, const McuDescription& description, RomLoad* codeLoader,
                  RomLoad* eepromLoader);
  // Returns a function-local static that is built on the first call and shared by every caller.
  static Prog& Instance();
  // What stopped the last download; Failure::None after a success or when
  // no sequence ran.
  StepFailure LastFailure() const;

private:
  // Run for kind 3: the code sequence, then the EEPROM one when a loader exists.
  bool FullDownload();
  // Run for kind 2: only the code loader's ExecuteSimple.
  bool SimpleDownload();

  DeviceContext* context_ = nullptr;
  McuDescription description_;
  RomLoad* codeLoader_ = nullptr;
  RomLoad* eepromLoader_ = nullptr;
  // A copy of the failure held by the last loader that ran.
  StepFailure lastFailure_;
};

} // namespace portwright
