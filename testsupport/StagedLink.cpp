/*
 * Loads the two staged modules and looks up their three exports. When all three are found, it
 * takes the device and request objects and binds them unless told not to. Teardown closes the
 * device before Release. Ask and ReadStream prefill their buffers with 0xEE and return an empty
 * vector when the request fails.
 */
#include "StagedLink.h"

#include "StagePaths.h"

namespace testsupport {

StagedLink::StagedLink(const std::string& subfolder, bool bind)
    : hidwire(StagedModule("Hidwire", subfolder)),
      packwright(StagedModule("Packwright", subfolder)) {
  auto getDevice = hidwire.Export<GetLLDeviceFn>("GetLLDevice");
  getRequest = packwright.Export<GetRequestModuleFn>("GetRequestModule");
  release = packwright.Export<ReleseRequestModuleFn>("ReleseRequestModule");
  // A missing export leaves dev and req null, so Ready reports false.
  if (!getDevice || !getRequest || !release)
    return;
  dev = getDevice();
  req = getRequest();
  if (bind && dev && req)
    req->Request_DeviceInit(dev);
}

StagedLink::~StagedLink() {
  if (dev)
    dev->CloseLLDevice();
  Release();
}

void StagedLink::Release() {
  if (req && release)
    release();
  req = nullptr;
}

std::vector<uint8_t> StagedLink::Ask(uint8_t group, uint8_t command, size_t n) {
  // Bytes the module leaves unwritten show as 0xEE.
  std::vector<uint8_t> bytes(n, 0xEE);
  if (!req->ReadCmd_bytes(group, command, bytes.data(), uint32_t(n)))
    bytes.clear();
  return bytes;
}

std::vector<uint8_t> StagedLink::ReadStream(uint8_t group, uint8_t command, uint32_t address,
                                            uint32_t length) {
  std::vector<uint8_t> bytes(length, 0xEE);
  if (!req->ReadStream(group, command, bytes.data(), address, length))
    bytes.clear();
  return bytes;
}

} // namespace testsupport
