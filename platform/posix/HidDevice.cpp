#include "platform/HidDevice.h"

#include <hidapi.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/Text.h"

namespace platform {

// Real devices go through hidapi (hidraw); virtual endpoints are
// SOCK_SEQPACKET sockets, one report per message.
struct HidPort {
  HidKind kind;
  hid_device* device; // Device
  int fd;             // Endpoint
};

namespace {

bool InitHidapi() {
  static std::once_flag once;
  static bool ok = false;
  std::call_once(once, [] { ok = hid_init() == 0; });
  return ok;
}

// 1: ready, 0: time-out, -1: poll failed.
int PollFor(int fd, short events, int timeoutMs) {
  pollfd entry{fd, events, 0};
  for (;;) {
    int n = poll(&entry, 1, timeoutMs);
    if (n < 0 && errno == EINTR)
      continue;
    return n < 0 ? -1 : (n == 0 ? 0 : 1);
  }
}

} // namespace

bool ListHidDevices(std::vector<HidInterface>* out) {
  out->clear();
  if (!InitHidapi())
    return false;
  hid_device_info* list = hid_enumerate(0, 0);
  for (hid_device_info* info = list; info; info = info->next) {
    if (!info->path)
      continue;
    // hidraw node names carry no IDs; append them the way Windows writes
    // them in interface paths so that searches by ID text work alike.
    char ids[40];
    std::snprintf(ids, sizeof ids, "#vid_%04x&pid_%04x", info->vendor_id, info->product_id);
    out->push_back({info->path, std::string(info->path) + ids, HidKind::Device});
  }
  hid_free_enumeration(list);
  return true;
}

HidPort* OpenHidPort(const std::wstring& path, HidKind kind) {
  std::string narrow = WideToAnsi(path);
  if (kind == HidKind::Device) {
    if (!InitHidapi())
      return nullptr;
    hid_device* device = hid_open_path(narrow.c_str());
    return device ? new HidPort{kind, device, -1} : nullptr;
  }
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (narrow.empty() || narrow.size() >= sizeof(address.sun_path))
    return nullptr;
  std::memcpy(address.sun_path, narrow.c_str(), narrow.size() + 1);
  int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return nullptr;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return nullptr;
  }
  return new HidPort{kind, nullptr, fd};
}

HidPort* ReopenHidPort(HidPort* port, const std::wstring& path) {
  if (!port)
    return nullptr;
  if (port->kind == HidKind::Device)
    return OpenHidPort(path, HidKind::Device);
  // An endpoint carries one connection; the second handle shares it.
  int fd = fcntl(port->fd, F_DUPFD_CLOEXEC, 0);
  return fd >= 0 ? new HidPort{port->kind, nullptr, fd} : nullptr;
}

bool CloseHidPort(HidPort* port) {
  if (!port)
    return false;
  bool ok = true;
  if (port->kind == HidKind::Device)
    hid_close(port->device);
  else
    ok = close(port->fd) == 0;
  delete port;
  return ok;
}

bool GetHidAttributes(HidPort* port, uint16_t* vendorId, uint16_t* productId) {
  if (!port || port->kind != HidKind::Device)
    return false;
  hid_device_info* info = hid_get_device_info(port->device);
  if (!info)
    return false;
  *vendorId = info->vendor_id;
  *productId = info->product_id;
  return true;
}

bool WriteHidReport(HidPort* port, const uint8_t* report, int timeoutMs) {
  if (!port)
    return false;
  if (port->kind == HidKind::Device) {
    // hidraw bounds an interrupt write itself (the USB stack's control
    // time-out), so hid_write cannot hang for ever.
    return hid_write(port->device, report, kHidReportBytes) == int(kHidReportBytes);
  }
  if (PollFor(port->fd, POLLOUT, timeoutMs) != 1)
    return false;
  ssize_t n = send(port->fd, report, kHidReportBytes, MSG_NOSIGNAL | MSG_DONTWAIT);
  return n == ssize_t(kHidReportBytes);
}

HidReadResult ReadHidReport(HidPort* port, uint8_t* report, int timeoutMs) {
  std::memset(report, 0, kHidReportBytes);
  if (!port)
    return HidReadResult::StartFailed;
  if (timeoutMs < 0)
    return HidReadResult::NotWaited;
  if (port->kind == HidKind::Device) {
    // hidraw leaves the report ID out for devices without numbered reports
    // (the probe's case: 64 bytes arrive) and puts it in front otherwise.
    uint8_t scratch[kHidReportBytes + 1] = {};
    int n = hid_read_timeout(port->device, scratch + 1, kHidReportBytes, timeoutMs);
    if (n == 0)
      return HidReadResult::TimedOut;
    if (n == int(kHidReportBytes - 1)) {
      std::memcpy(report + 1, scratch + 1, kHidReportBytes - 1);
      return HidReadResult::Ok;
    }
    if (n == int(kHidReportBytes)) {
      std::memcpy(report, scratch + 1, kHidReportBytes);
      return HidReadResult::Ok;
    }
    return HidReadResult::Incomplete;
  }
  int ready = PollFor(port->fd, POLLIN, timeoutMs);
  if (ready == 0)
    return HidReadResult::TimedOut;
  if (ready < 0)
    return HidReadResult::WaitFailed;
  // MSG_TRUNC reports the message's whole length, so an over-long message
  // counts as incomplete rather than passing as a report.
  ssize_t n = recv(port->fd, report, kHidReportBytes, MSG_TRUNC | MSG_DONTWAIT);
  return n == ssize_t(kHidReportBytes) ? HidReadResult::Ok : HidReadResult::Incomplete;
}

} // namespace platform
