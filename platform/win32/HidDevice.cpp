/*
 * Gives HID access on Windows to real HID devices found through SetupAPI and to named-pipe
 * endpoints. A port is a heap object holding the handle and its kind; open, reopen and close
 * manage it. Reads and writes each use one overlapped operation of kHidReportBytes with its own
 * event. On timeout the operation is cancelled and settled, so the caller's buffer is free when
 * they return.
 */
#include "platform/HidDevice.h"

#include <windows.h>

#include <setupapi.h>

// MinGW's hidsdi.h declares the functions without C linkage.
extern "C" {
#include <hidsdi.h>
}

#include <cstdlib>
#include <cstring>

namespace platform {

struct HidPort {
  HANDLE handle;
  HidKind kind;
};

// Lists present HID interfaces, using each device path for both path fields of an entry. The loop
// stops at the end of the list or at the first detail that cannot be fetched, yet still returns
// true with what was found. Only a failed class query returns false.
bool ListHidDevices(std::vector<HidInterface>* out) {
  out->clear();
  GUID hidGuid;
  HidD_GetHidGuid(&hidGuid);
  HDEVINFO set =
      SetupDiGetClassDevsA(&hidGuid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (set == INVALID_HANDLE_VALUE)
    return false;
  for (DWORD index = 0;; ++index) {
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof data;
    if (!SetupDiEnumDeviceInterfaces(set, nullptr, &hidGuid, index, &data))
      break;
    DWORD size = 0;
    // This first call only asks for the size the detail needs.
    SetupDiGetDeviceInterfaceDetailA(set, &data, nullptr, 0, &size, nullptr);
    if (size < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A))
      break;
    auto* detail = static_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(std::malloc(size));
    if (!detail)
      break;
    // cbSize is the fixed struct size, not the allocated size, as SetupAPI requires.
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    bool ok = SetupDiGetDeviceInterfaceDetailA(set, &data, detail, size, &size, nullptr);
    if (ok)
      out->push_back({detail->DevicePath, detail->DevicePath, HidKind::Device});
    std::free(detail);
    if (!ok)
      break;
  }
  SetupDiDestroyDeviceInfoList(set);
  return true;
}

namespace {
HANDLE OpenPath(const std::wstring& path) {
  // Overlapped so that reads and writes can time out; shared so other users keep their access.
  return CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
}
} // namespace

HidPort* OpenHidPort(const std::wstring& path, HidKind kind) {
  HANDLE handle = OpenPath(path);
  // A virtual probe that is still letting go of its previous host is busy for
  // a moment; give it that moment.
  if (handle == INVALID_HANDLE_VALUE && kind == HidKind::Endpoint &&
      GetLastError() == ERROR_PIPE_BUSY && WaitNamedPipeW(path.c_str(), 2000))
    handle = OpenPath(path);
  if (handle == INVALID_HANDLE_VALUE)
    return nullptr;
  if (kind == HidKind::Endpoint) {
    // A pipe client reads in byte mode unless told otherwise; one report per
    // read needs message mode.
    DWORD mode = PIPE_READMODE_MESSAGE;
    if (!SetNamedPipeHandleState(handle, &mode, nullptr, nullptr)) {
      CloseHandle(handle);
      return nullptr;
    }
  }
  return new HidPort{handle, kind};
}

// A device is reopened by its path, which gives an independent handle; an endpoint's handle is
// duplicated instead.
HidPort* ReopenHidPort(HidPort* port, const std::wstring& path) {
  if (!port)
    return nullptr;
  if (port->kind == HidKind::Device)
    return OpenHidPort(path, HidKind::Device);
  // A pipe instance takes one client; the second handle shares its connection.
  HANDLE copy = nullptr;
  HANDLE self = GetCurrentProcess();
  if (!DuplicateHandle(self, port->handle, self, &copy, 0, FALSE, DUPLICATE_SAME_ACCESS))
    return nullptr;
  return new HidPort{copy, port->kind};
}

// Deletes the port even when closing the handle fails, so the pointer is invalid afterwards either
// way.
bool CloseHidPort(HidPort* port) {
  if (!port)
    return false;
  bool ok = CloseHandle(port->handle) != 0;
  delete port;
  return ok;
}

// Only real devices have attributes; an endpoint port returns false and leaves the outputs
// untouched.
bool GetHidAttributes(HidPort* port, uint16_t* vendorId, uint16_t* productId) {
  if (!port || port->kind != HidKind::Device)
    return false;
  HIDD_ATTRIBUTES attributes{};
  attributes.Size = sizeof attributes;
  if (!HidD_GetAttributes(port->handle, &attributes))
    return false;
  *vendorId = attributes.VendorID;
  *productId = attributes.ProductID;
  return true;
}

namespace {

// Cancels the operation and waits until the cancellation (or a completion
// that beat it) has finished, so the buffer is no longer in use.
bool CancelAndSettle(HANDLE handle, OVERLAPPED* ov, DWORD* transferred) {
  CancelIo(handle);
  return GetOverlappedResult(handle, ov, transferred, TRUE) != 0;
}

} // namespace

bool WriteHidReport(HidPort* port, const uint8_t* report, int timeoutMs) {
  if (!port)
    return false;
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!event)
    return false;
  OVERLAPPED ov{};
  ov.hEvent = event;
  DWORD transferred = 0;
  bool ok = false;
  if (WriteFile(port->handle, report, kHidReportBytes, nullptr, &ov) ||
      GetLastError() == ERROR_IO_PENDING) {
    // A negative timeout waits without limit.
    DWORD waited = WaitForSingleObject(event, timeoutMs < 0 ? INFINITE : DWORD(timeoutMs));
    if (waited == WAIT_OBJECT_0)
      ok = GetOverlappedResult(port->handle, &ov, &transferred, TRUE) &&
           transferred == kHidReportBytes;
    else
      CancelAndSettle(port->handle, &ov, &transferred);
  }
  CloseHandle(event);
  return ok;
}

HidReadResult ReadHidReport(HidPort* port, uint8_t* report, int timeoutMs) {
  // The report is zeroed first, so a read that delivers nothing leaves it all zeros.
  std::memset(report, 0, kHidReportBytes);
  if (!port)
    return HidReadResult::StartFailed;
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (event)
    ResetEvent(event);
  OVERLAPPED ov{};
  ov.hEvent = event;
  DWORD transferred = 0;
  HidReadResult result;
  if (!ReadFile(port->handle, report, kHidReportBytes, nullptr, &ov) &&
      GetLastError() != ERROR_IO_PENDING) {
    // A message longer than a report (pipes only) still counts as a read that
    // started; it is incomplete.
    result =
        GetLastError() == ERROR_MORE_DATA ? HidReadResult::Incomplete : HidReadResult::StartFailed;
  } else if (timeoutMs < 0 || !event) {
    CancelAndSettle(port->handle, &ov, &transferred);
    result = HidReadResult::NotWaited;
  } else {
    DWORD waited = WaitForSingleObject(event, DWORD(timeoutMs));
    if (waited == WAIT_TIMEOUT) {
      CancelAndSettle(port->handle, &ov, &transferred);
      result = HidReadResult::TimedOut;
    } else if (waited != WAIT_OBJECT_0) {
      CancelAndSettle(port->handle, &ov, &transferred);
      result = HidReadResult::WaitFailed;
    } else if (!GetOverlappedResult(port->handle, &ov, &transferred, TRUE) ||
               transferred != kHidReportBytes) {
      result = HidReadResult::Incomplete;
    } else {
      result = HidReadResult::Ok;
    }
  }
  if (event)
    CloseHandle(event);
  return result;
}

} // namespace platform
