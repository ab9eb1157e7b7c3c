#include "DebugCmdProcess.h"

#include <new>

#include <algorithm>
#include <cstring>
#include <system_error>

#include "LLDevice.h"

namespace {

RequestRecord Plain(uint32_t group, uint32_t command) {
  RequestRecord r;
  r.group = static_cast<uint8_t>(group);
  r.command = static_cast<uint8_t>(command);
  return r;
}

// Counts are taken as a byte, then capped at what one packet holds.
uint8_t CappedCount(uint32_t count) {
  return static_cast<uint8_t>(std::min<uint32_t>(count & 0xFF, probe::kMaxInline));
}

} // namespace

bool DebugCmdProcess::Transact(const RequestRecord& record) {
  if (!device_)
    return false; // nothing bound: there is nobody to talk to
  try {
    return engine_.Run(record) && engine_.failedFlag == 0;
  } catch (const std::system_error&) {
    return false; // the library mutex could not be taken; nothing was sent
  } catch (const std::bad_alloc&) {
    return false; // a stream too long to lay out in memory; nothing was sent
  }
}

bool DebugCmdProcess::SetRequestWaitTime(int32_t ms) {
  return device_ && device_->SetMaxReadWaitTime(ms);
}

bool DebugCmdProcess::ResetRequest() {
  return device_ && engine_.ResetProtocol();
}

int32_t DebugCmdProcess::GetLastError() {
  if (engine_.failedFlag)
    return RequestReset;
  return device_ ? device_->GetlastError() : LlNoDevice;
}

bool DebugCmdProcess::Request_DeviceInit(LLDevice* device) {
  device_ = device;
  engine_.device = device;
  if (device)
    device->SetMaxReadWaitTime(2000);
  return true;
}

bool DebugCmdProcess::WriteStream(uint32_t group, uint32_t command, const uint8_t* buffer,
                                  uint32_t address, uint32_t length) {
  RequestRecord r = Plain(group, command);
  if (buffer) {
    r.hasStream = 1;
    r.streamToHost = 0;
    r.streamAddress = address;
    r.streamLength = length;
    // Only read through: the engine writes into read streams only.
    r.streamBuffer = const_cast<uint8_t*>(buffer);
  }
  return Transact(r);
}

bool DebugCmdProcess::WriteCmd_bytes(uint32_t group, uint32_t command, const uint8_t* bytes,
                                     uint32_t count) {
  RequestRecord r = Plain(group, command);
  if (bytes) {
    r.hasInline = 1;
    r.inlineCount = CappedCount(count);
    std::memcpy(r.inlineData, bytes, r.inlineCount);
  }
  return Transact(r);
}

bool DebugCmdProcess::WriteCmd_statcode(uint32_t group, uint32_t command, const uint16_t* word) {
  RequestRecord r = Plain(group, command);
  r.parameter = word ? *word : 0;
  return Transact(r);
}

bool DebugCmdProcess::WriteCmd(uint32_t group, uint32_t command) {
  return Transact(Plain(group, command));
}

bool DebugCmdProcess::ReadStream(uint32_t group, uint32_t command, uint8_t* buffer,
                                 uint32_t address, uint32_t length) {
  RequestRecord r = Plain(group, command);
  if (buffer) {
    r.hasStream = 1;
    r.streamToHost = 1;
    r.streamAddress = address;
    r.streamLength = length;
    r.streamBuffer = buffer;
  }
  return Transact(r);
}

bool DebugCmdProcess::ReadCmd_bytes(uint32_t group, uint32_t command, uint8_t* buffer,
                                    uint32_t count) {
  RequestRecord r = Plain(group, command);
  if (buffer) {
    r.wantReply = 1;
    r.replyCount = CappedCount(count);
    r.replyBuffer = buffer;
  }
  return Transact(r);
}

bool DebugCmdProcess::ReadCmd_statcode(uint32_t group, uint32_t command, uint16_t* word) {
  RequestRecord r = Plain(group, command);
  r.statusOut = word;
  return Transact(r);
}

bool DebugCmdProcess::ReadCmd(uint32_t group, uint32_t command) {
  return Transact(Plain(group, command));
}

void DebugCmdProcess::ResetWRUnitSize(uint32_t size) {
  // A unit size of 0 could never cut a stream into chunks: refused, the
  // previous size stays.
  if (size != 0)
    engine_.unitSize = size;
}

uint8_t DebugCmdProcess::GetBGTaskProgress() {
  return engine_.progress.load();
}
