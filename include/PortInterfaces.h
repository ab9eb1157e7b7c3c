#pragma once
// The four ports of Portwright. The slot order of each interface is the
// calling contract with the driver; add nothing in the middle of one. The
// ports are Portwright's singletons and are never destroyed by a caller,
// hence no virtual destructors.
#include <cstdint>

#include "FlashDownloadSettings.h"

class Request;
// The device model of one connection; it belongs to Portwright.
struct DeviceContext;

class DeviceInitPort {
public:
  virtual void SetRequestModule(Request* module) = 0; // 0
  // The settings record, then the twelve McuDescription values in record order
  // (three groups of four).
  virtual DeviceContext* Configure(const FlashDownloadSettings* settings, int32_t codeType,
                                   int32_t optionType, int32_t debugId, int32_t progId,
                                   int32_t bpNum, int32_t alignMode, int32_t sectionSize,
                                   int32_t xramSize, int32_t codeSize, int32_t optionSize,
                                   int32_t eepromSize, int32_t romDefaultValue) = 0; // 1
  virtual bool SoftReset() = 0;                                                      // 2
  virtual bool ReadProbeInfo(uint8_t* buffer) = 0;                                   // 3: 38 bytes
  virtual bool SetPower(uint8_t selection) = 0;                                      // 4
  virtual bool ResetAndRun() = 0;                                                    // 5
  virtual bool SetClock(uint8_t selection) = 0;                                      // 6

protected:
  ~DeviceInitPort() = default;
};

class DebugPort {
public:
  virtual bool ReadData(uint8_t* buffer, uint32_t address, uint32_t length) = 0;          // 0
  virtual bool ReadIdata(uint8_t* buffer, uint32_t address, uint32_t length) = 0;         // 1
  virtual bool ReadSfr(uint8_t* buffer, uint32_t address, uint32_t length) = 0;           // 2
  virtual bool ReadXdata(uint8_t* buffer, uint32_t address, uint32_t length) = 0;         // 3
  virtual bool ReadCode(uint8_t* buffer, uint32_t address, uint32_t length) = 0;          // 4
  virtual bool ReadEeprom(uint8_t* buffer, uint32_t address, uint32_t length) = 0;        // 5
  virtual bool WriteCode(const uint8_t* buffer, uint32_t address, uint32_t length) = 0;   // 6
  virtual bool WriteXdata(const uint8_t* buffer, uint32_t address, uint32_t length) = 0;  // 7
  virtual bool WriteIdata(const uint8_t* buffer, uint32_t address, uint32_t length) = 0;  // 8
  virtual bool WriteData(const uint8_t* buffer, uint32_t address, uint32_t length) = 0;   // 9
  virtual bool WriteSfr(const uint8_t* buffer, uint32_t address, uint32_t length) = 0;    // 10
  virtual bool WriteEeprom(const uint8_t* buffer, uint32_t address, uint32_t length) = 0; // 11
  virtual bool EnterDebug(int32_t kind) = 0;                                              // 12
  virtual bool IsIdMismatch() = 0;                                                        // 13
  virtual bool ReloadCode() = 0;                                                          // 14
  virtual bool Noop() = 0;                                                                // 15
  virtual bool ExitDebug() = 0;                                                           // 16
  virtual bool QueryStopped(bool* stopped) = 0;                                           // 17
  virtual bool ResetTarget() = 0;                                                         // 18
  virtual bool ReadPc(uint8_t* buffer) = 0;                         // 19: 2 bytes, high byte first
  virtual bool WritePc(uint32_t value) = 0;                         // 20
  virtual bool Halt() = 0;                                          // 21
  virtual bool Step() = 0;                                          // 22
  virtual bool Run() = 0;                                           // 23
  virtual bool SetBreakpoint(uint32_t address, uint32_t index) = 0; // 24
  virtual bool ClearBreakpoint(uint32_t address, uint32_t index) = 0; // 25

protected:
  ~DebugPort() = default;
};

class ProgPort {
public:
  virtual bool ClearImages() = 0;                                                      // 0
  virtual bool LoadCode(uint32_t address, const uint8_t* source, uint32_t length) = 0; // 1
  virtual bool Download(int32_t kind) = 0; // 2: 3 full download, 2 simple download

protected:
  ~ProgPort() = default;
};

// The host's progress-bar callbacks (this library only keeps them) and its
// message printer: a format text with printf conventions and at most one
// integer argument; callable from any thread.
using ProgressStartFn = void (*)(const char* label);
using ProgressStopFn = void (*)();
using ProgressSetFn = void (*)(uint32_t percent);
using MessagePrinterFn = int (*)(const char* format, ...);

class KeilDisplayPort {
public:
  virtual void SetProgressCallbacks(ProgressStartFn start, ProgressStopFn stop,
                                    ProgressSetFn set) = 0;     // 0
  virtual void SetMessagePrinter(MessagePrinterFn printer) = 0; // 1

protected:
  ~KeilDisplayPort() = default;
};

// Portwright's exports.
using GetProbexInitFn = DeviceInitPort* (*)();
using GetKeilDisplayFn = KeilDisplayPort* (*)();
using GetDebugPortFn = DebugPort* (*)();
using GetProgPortFn = ProgPort* (*)();
using ReleasePortFn = bool (*)();
