/*
 * Implements the Request interface over one PacketEngine. Each read or write operation fills a
 * fresh RequestRecord and hands it to Transact. Transact fails when no device is bound, when the
 * engine run fails, or when that run leaves the engine's reset flag set. Request_DeviceInit must
 * bind a device first, and it also gives the engine the same pointer.
 */
#pragma once
#include "PacketEngine.h"
#include "Request.h"

// The request module: each command operation fills a RequestRecord and runs
// it as one transaction of its packet engine.
class DebugCmdProcess final : public Request {
public:
  DebugCmdProcess() = default;
  ~DebugCmdProcess() = default;

  bool SetRequestWaitTime(int32_t ms) override;
  bool ResetRequest() override;
  int32_t GetLastError() override;
  bool Request_DeviceInit(LLDevice* device) override;
  bool WriteStream(uint32_t group, uint32_t command, const uint8_t* buffer, uint32_t address,
                   uint32_t length) override;
  bool WriteCmd_bytes(uint32_t group, uint32_t command, const uint8_t* bytes,
                      uint32_t count) override;
  bool WriteCmd_statcode(uint32_t group, uint32_t command, const uint16_t* word) override;
  bool WriteCmd(uint32_t group, uint32_t command) override;
  bool ReadStream(uint32_t group, uint32_t command, uint8_t* buffer, uint32_t address,
                  uint32_t length) override;
  bool ReadCmd_bytes(uint32_t group, uint32_t command, uint8_t* buffer, uint32_t count) override;
  bool ReadCmd_statcode(uint32_t group, uint32_t command, uint16_t* word) override;
  bool ReadCmd(uint32_t group, uint32_t command) override;
  void ResetWRUnitSize(uint32_t size) override;
  uint8_t GetBGTaskProgress() override;

private:
  bool Transact(const RequestRecord& record);

  // Not owned; it stays null until bound, and every transaction fails while it is null.
  LLDevice* device_ = nullptr;
  PacketEngine engine_;
};
