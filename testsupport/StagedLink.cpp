#include "StagedLink.h"

#include "StagePaths.h"

namespace testsupport {

StagedLink::StagedLink(const std::string& subfolder) {
  hid_ = platform::LoadModule(StagedModule("Hidwire", subfolder));
  pack_ = platform::LoadModule(StagedModule("Packwright", subfolder));
  if (!hid_ || !pack_)
    return;
  auto getDevice = reinterpret_cast<GetLLDeviceFn>(platform::FindExport(hid_, "GetLLDevice"));
  auto getRequest =
      reinterpret_cast<GetRequestModuleFn>(platform::FindExport(pack_, "GetRequestModule"));
  release_ =
      reinterpret_cast<ReleseRequestModuleFn>(platform::FindExport(pack_, "ReleseRequestModule"));
  if (!getDevice || !getRequest || !release_)
    return;
  dev = getDevice();
  req = getRequest();
  req->Request_DeviceInit(dev);
}

StagedLink::~StagedLink() {
  if (dev)
    dev->CloseLLDevice();
  if (req && release_)
    release_();
  if (pack_)
    platform::UnloadModule(pack_);
  if (hid_)
    platform::UnloadModule(hid_);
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
