// Hidwire: the probe's USB HID link. One device object per process, built at
// compile time so it exists before any caller can ask for it.
#include <cstring>

#include "LLDevice.h"
#include "ModuleExport.h"
#include "ProbeChoice.h"
#include "UsbDevice.h"

namespace {
constinit UsbDevice device;
}

PROBEX_EXPORT LLDevice* GetLLDevice() {
  return &device;
}

// The probes plugged in (and the virtual ones), one a line in index order:
// path TAB product ID in four hex digits TAB "free" or "busy". Copies what
// fits into buffer, always terminated when capacity > 0, and returns the
// length of the whole text, so a caller can ask again with room enough.
PROBEX_EXPORT uint32_t ListLLDevices(char* buffer, uint32_t capacity) {
  std::string text = hidwire::ProbeListText();
  if (buffer && capacity > 0) {
    size_t n = text.size() < capacity - 1 ? text.size() : capacity - 1;
    std::memcpy(buffer, text.data(), n);
    buffer[n] = 0;
  }
  return static_cast<uint32_t>(text.size());
}

// Which probe the next OpenLLDevice uses: a path or an index of the list
// above. It takes the place of PROBEX_PROBE for this process; null gives the
// choice back to the environment variable.
PROBEX_EXPORT void SelectLLDevice(const char* choice) {
  hidwire::SetChoice(choice);
}

PROBEX_EXPORT_TYPE(GetLLDevice, GetLLDeviceFn);
PROBEX_EXPORT_TYPE(ListLLDevices, ListLLDevicesFn);
PROBEX_EXPORT_TYPE(SelectLLDevice, SelectLLDeviceFn);
