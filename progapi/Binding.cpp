/*
 * Holds the process's one Binding and fills it from two libraries that sit next to this one: the
 * transport library gives the device and the request library gives the request module. LoadAndBind
 * loads only what is not held yet, so repeated calls reload nothing. It binds the device to the
 * module again on every call. ReleaseAll lets the request library release its module, unloads both
 * libraries and clears the state, so the next LoadAndBind starts over. OwnFolder finds the folder
 * by asking which module holds one of this library's own functions.
 */
#include "Binding.h"

#include <utility>

#include <string>

#include "platform/MessageBox.h"

namespace progapi {

namespace {

Binding binding;

std::string LibraryPath(const char* baseName) {
  // For example, folder "/opt/p/" with "Hidwire" gives "/opt/p/Hidwire" followed by the platform's
  // module suffix.
  return OwnFolder() + baseName + platform::ModuleSuffix();
}

} // namespace

Binding& Bound() {
  return binding;
}

void ShowApiMessage(const char* text) {
  platform::ShowMessageBox("Vantor", text, platform::kMbOk);
}

std::string OwnFolder() {
  // OwnFolder's own address lies in this library's code, so the path returned is this library's
  // file and not the host program's.
  std::string path = platform::ModulePathOf(reinterpret_cast<const void*>(&OwnFolder));
  // On backslash platforms both separators are accepted, because paths there may mix them.
  size_t cut = path.find_last_of(platform::PathSeparator() == '\\' ? "\\/" : "/");
  if (cut == std::string::npos)
    return {};
  // The separator is kept: "C:\\p\\Progapi.dll" gives "C:\\p\\".
  return path.substr(0, cut + 1);
}

bool LoadAndBind() {
  if (!binding.device) {
    // The library stays local until a device is obtained. On failure nothing is stored in binding,
    // so a later call tries the load again.
    platform::Module library(LibraryPath("Hidwire"));
    auto getDevice = library.Export<GetLLDeviceFn>("GetLLDevice");
    LLDevice* device = getDevice ? getDevice() : nullptr;
    if (!device) {
      ShowApiMessage("error");
      ShowApiMessage("USBDll is not exist!");
      return false;
    }
    binding.transportLibrary = std::move(library);
    binding.device = device;
  }
  if (!binding.module) {
    platform::Module library(LibraryPath("Packwright"));
    auto getModule = library.Export<GetRequestModuleFn>("GetRequestModule");
    Request* module = getModule ? getModule() : nullptr;
    if (!module) {
      ShowApiMessage("PacketDll is not exist!");
      return false;
    }
    binding.requestLibrary = std::move(library);
    binding.module = module;
  }
  // Bound again on every call, so a second LoadDLL restores the read wait time.
  if (!binding.module->Request_DeviceInit(binding.device)) {
    ShowApiMessage("Packet initialization failed");
    return false;
  }
  return true;
}

void ReleaseAll() {
  // The release export is looked up while the request library is still loaded, because the module
  // must be released before its code goes away.
  if (auto release = binding.requestLibrary.Export<ReleseRequestModuleFn>("ReleseRequestModule"))
    release();
  // Unloaded even without the release export: holding it would only leak it.
  binding.requestLibrary.Reset();
  binding.transportLibrary.Reset();
  binding.device = nullptr;
  binding.module = nullptr;
  // The flag is cleared because the device it refers to is gone.
  binding.deviceOpen = false;
}

} // namespace progapi
