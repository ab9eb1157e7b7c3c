#include "USBHID.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "LLDevice.h"
#include "ProbeChoice.h"
#include "ProbeProtocol.h"
#include "VirtualEndpoints.h"
#include "platform/ProbeClaim.h"
#include "platform/Text.h"

using hidwire::ListInterfaces;

USBHID::~USBHID() {
  if (ioHandle)
    platform::CloseHidPort(ioHandle);
  if (lookupHandle)
    platform::CloseHidPort(lookupHandle);
  platform::ReleaseProbeClaim(claim);
}

bool USBHID::IsLLDeviceExist() {
  char pid[16], vid[16];
  std::snprintf(pid, sizeof pid, "pid_%04x", productId);
  std::snprintf(vid, sizeof vid, "vid_%04x", vendorId);
  std::vector<platform::HidInterface> interfaces;
  if (!ListInterfaces(&interfaces))
    return false;
  for (const auto& item : interfaces) {
    if (item.name.find(pid) != std::string::npos && item.name.find(vid) != std::string::npos)
      return true;
  }
  return false;
}

bool USBHID::LookUp() {
  devicePath[0] = 0;
  std::vector<platform::HidInterface> interfaces;
  if (!ListInterfaces(&interfaces)) {
    lastError = LlNoDevice;
    return false;
  }
  // With several probes plugged in, the user may name the one to use.
  interfaces = hidwire::ApplyChoice(interfaces, hidwire::CurrentChoice());
  for (const auto& item : interfaces) {
    std::wstring path = platform::AnsiToWide(item.path);
    // A path that does not fit devicePath cannot be opened again for traffic.
    if (path.size() >= kPathCapacity) {
      lastError = LlNoDevice;
      continue;
    }
    if (item.kind == platform::HidKind::Endpoint) {
      // An endpoint's IDs are in its path; connecting to a probe that is not
      // wanted would only disturb it.
      uint16_t vid = 0, pid = 0;
      if (!hidwire::IdsFromPath(item.path, &vid, &pid) || vid != vendorId || pid != productId)
        continue;
    }
    // A probe another program holds is passed over: opening it would mix our
    // reports into its conversation.
    platform::ProbeClaim* itemClaim = platform::ClaimProbe(item.path);
    if (!itemClaim) {
      lastError = LlNoDevice;
      continue;
    }
    std::memcpy(devicePath, path.c_str(), (path.size() + 1) * sizeof(wchar_t));
    platform::HidPort* port = platform::OpenHidPort(devicePath, item.kind);
    if (!port) {
      platform::ReleaseProbeClaim(itemClaim);
      lastError = LlNoDevice;
      continue;
    }
    uint16_t vid = vendorId, pid = productId;
    if (item.kind == platform::HidKind::Endpoint ||
        (platform::GetHidAttributes(port, &vid, &pid) && vid == vendorId && pid == productId)) {
      lookupHandle = port;
      claim = itemClaim;
      return true;
    }
    platform::CloseHidPort(port);
    platform::ReleaseProbeClaim(itemClaim);
  }
  devicePath[0] = 0;
  lastError = LlNoDevice;
  return false;
}

bool USBHID::OpenLLDevice(uint16_t vendor, uint16_t product) {
  // A second open must not leak the handles of the first (or keep a virtual
  // probe's only connection busy); the last error survives as before.
  if (lookupHandle || ioHandle) {
    int32_t kept = lastError;
    CloseLLDevice();
    lastError = kept;
  }
  vendorId = vendor;
  productId = product;
  if (!LookUp())
    return false;
  ioHandle = platform::ReopenHidPort(lookupHandle, devicePath);
  if (!ioHandle) {
    lastError = LlNoDevice;
    return false;
  }
  return true;
}

bool USBHID::SetMaxReadWaitTime(int32_t ms) {
  readWaitMs = ms;
  return true;
}

bool USBHID::CloseLLDevice() {
  bool ok = true;
  // Only a handle that is open can fail to close: closing after a failed open
  // must leave the open's error (-10) for the caller to read.
  for (platform::HidPort** handle : {&lookupHandle, &ioHandle}) {
    if (*handle && !platform::CloseHidPort(*handle)) {
      lastError = LlCloseFailed;
      ok = false;
    }
    *handle = nullptr;
  }
  platform::ReleaseProbeClaim(claim);
  claim = nullptr;
  return ok;
}

bool USBHID::WriteReport(const uint8_t* payload) {
  uint8_t report[platform::kHidReportBytes];
  report[0] = 0;
  std::memcpy(report + 1, payload, probe::kPayloadSize);
  if (!platform::WriteHidReport(ioHandle, report, kWriteWaitMs)) {
    lastError = LlWriteFailed;
    return false;
  }
  return true;
}

bool USBHID::Send(const uint8_t* data, uint32_t length) {
  uint32_t whole = length / probe::kPayloadSize;
  for (uint32_t i = 0; i < whole; ++i) {
    if (!WriteReport(data + i * probe::kPayloadSize))
      return false;
  }
  if (uint32_t rest = length % probe::kPayloadSize) {
    uint8_t block[probe::kPayloadSize] = {};
    std::memcpy(block, data + whole * probe::kPayloadSize, rest);
    return WriteReport(block);
  }
  return true;
}

bool USBHID::ReadReport(uint8_t* payload) {
  uint8_t report[platform::kHidReportBytes];
  switch (platform::ReadHidReport(ioHandle, report, readWaitMs)) {
  case platform::HidReadResult::Ok:
    break;
  case platform::HidReadResult::StartFailed:
    lastError = LlReadStartFailed;
    return false;
  case platform::HidReadResult::NotWaited:
    return false;
  case platform::HidReadResult::TimedOut:
    lastError = LlReadTimeout;
    return false;
  case platform::HidReadResult::WaitFailed:
    lastError = LlWaitFailed;
    return false;
  case platform::HidReadResult::Incomplete:
    lastError = LlReadIncomplete;
    return false;
  }
  if (report[0] != 0) {
    lastError = LlBadReportId;
    return false;
  }
  std::memcpy(payload, report + 1, probe::kPayloadSize);
  lastError = LlOk;
  return true;
}

bool USBHID::Read(uint8_t* buffer, uint32_t length) {
  uint32_t whole = length / probe::kPayloadSize;
  for (uint32_t i = 0; i < whole; ++i) {
    if (!ReadReport(buffer + i * probe::kPayloadSize))
      return false;
  }
  if (uint32_t rest = length % probe::kPayloadSize) {
    uint8_t block[probe::kPayloadSize];
    if (!ReadReport(block))
      return false;
    std::memcpy(buffer + whole * probe::kPayloadSize, block, rest);
  }
  return true;
}
