#pragma once
// The staged Hidwire and Packwright, loaded by file name and bound the way
// their users bind them: GetLLDevice, GetRequestModule, Request_DeviceInit.
#include <cstdint>
#include <string>
#include <vector>

#include "LLDevice.h"
#include "Request.h"
#include "platform/Module.h"

namespace testsupport {

class StagedLink {
public:
  // subfolder: "" for the programmer bundle, "KYRA_ICE" for the driver's copies.
  // bind: Request_DeviceInit at once, as every user does before its first
  // request.
  explicit StagedLink(const std::string& subfolder = {}, bool bind = true);
  // Closes the device and releases the request module; the libraries unload
  // with their handles, Packwright first.
  ~StagedLink();
  StagedLink(const StagedLink&) = delete;
  StagedLink& operator=(const StagedLink&) = delete;

  bool Ready() const { return dev && req; }
  bool Open(uint16_t productId = kProbexProductId) {
    return dev->OpenLLDevice(kProbexVendorId, productId);
  }
  // Releases the request module now (once); the libraries stay loaded until
  // the link goes.
  void Release();
  // A command's reply of n bytes; empty when the request fails.
  std::vector<uint8_t> Ask(uint8_t group, uint8_t command, size_t n);
  // A read stream of length bytes from address; empty when the request fails.
  std::vector<uint8_t> ReadStream(uint8_t group, uint8_t command, uint32_t address,
                                  uint32_t length);

  platform::Module hidwire;
  platform::Module packwright;
  GetRequestModuleFn getRequest = nullptr;
  ReleseRequestModuleFn release = nullptr;
  LLDevice* dev = nullptr;
  Request* req = nullptr;
};

} // namespace testsupport
