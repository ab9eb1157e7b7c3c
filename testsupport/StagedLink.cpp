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

} // namespace testsupport
