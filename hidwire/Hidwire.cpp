// Hidwire: the probe's USB HID link. One device object per process, built at
// compile time so it exists before any caller can ask for it.
#include "LLDevice.h"
#include "ModuleExport.h"
#include "UsbDevice.h"

namespace {
constinit UsbDevice device;
}

PROBEX_EXPORT LLDevice* GetLLDevice() {
  return &device;
}
