#pragma once
// HID device interfaces and their report traffic, for the probe transport.
// Real devices: the HID class interfaces of Windows, hidraw through hidapi on
// Linux. Virtual probes: message endpoints (named pipes in message mode,
// SOCK_SEQPACKET sockets) that carry one report per message and are opened
// and read by the same code paths.
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

enum class HidKind : uint8_t {
  Device,  // a real HID device interface
  Endpoint // a virtual probe endpoint
};

struct HidInterface {
  std::string path; // what OpenHidPort opens
  // The interface path as the OS writes it, with "vid_xxxx" and "pid_xxxx" in
  // it (Linux hidraw devices get that text appended, since their node names
  // carry no IDs).
  std::string name;
  HidKind kind = HidKind::Device;
};

// Present real HID device interfaces, in the OS's order. False when the set of
// interfaces cannot be obtained; a failing detail query ends the list early.
bool ListHidDevices(std::vector<HidInterface>* out);

// An open device or endpoint; null when nothing is open.
struct HidPort;

// Opens a path for overlapped reading and writing, shared for reading and
// writing; null on failure.
HidPort* OpenHidPort(const std::wstring& path, HidKind kind);
// A second handle on the same open device. Endpoints carry one connection,
// so their second handle shares it.
HidPort* ReopenHidPort(HidPort* port, const std::wstring& path);
// True when the close succeeded; the port is gone either way.
bool CloseHidPort(HidPort* port);
// Vendor and product ID from the device's HID attributes (real devices only).
bool GetHidAttributes(HidPort* port, uint16_t* vendorId, uint16_t* productId);

constexpr size_t kHidReportBytes = 65;

// Writes one 65-byte report, waiting at most timeoutMs for it to complete (an
// unfinished write is cancelled). True when all 65 bytes went out.
bool WriteHidReport(HidPort* port, const uint8_t* report, int timeoutMs);

enum class HidReadResult {
  Ok,          // exactly 65 bytes arrived
  StartFailed, // the read could not be started
  NotWaited,   // negative time limit or no event: the started read was cancelled
  TimedOut,    // nothing within the time limit; the read was cancelled
  WaitFailed,  // waiting failed for another reason (the read was cancelled)
  Incomplete   // completed with an error or with other than 65 bytes
};

// Reads one 65-byte report into report (cleared first), waiting at most
// timeoutMs. A cancelled read has finished before this returns, so the
// buffer is never written afterwards.
HidReadResult ReadHidReport(HidPort* port, uint8_t* report, int timeoutMs);

} // namespace platform
