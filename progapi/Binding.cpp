#include "Binding.h"

#include <string>

#include "platform/MessageBox.h"

namespace progapi {

namespace {

Binding binding;

std::string LibraryPath(const char* baseName) {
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
  std::string path = platform::ModulePathOf(reinterpret_cast<const void*>(&OwnFolder));
  size_t cut = path.find_last_of(platform::PathSeparator() == '\\' ? "\\/" : "/");
  if (cut == std::string::npos)
    return {};
  return path.substr(0, cut + 1);
}

bool LoadAndBind() {
  if (!binding.device) {
    platform::ModuleHandle library = platform::LoadModule(LibraryPath("Hidwire"));
    auto getDevice = reinterpret_cast<GetLLDeviceFn>(platform::FindExport(library, "GetLLDevice"));
    if (!getDevice) {
      platform::UnloadModule(library);
      ShowApiMessage("error");
      ShowApiMessage("USBDll is not exist!");
      return false;
    }
    LLDevice* device = getDevice();
    if (!device) {
      platform::UnloadModule(library);
      ShowApiMessage("error");
      ShowApiMessage("USBDll is not exist!");
      return false;
    }
    binding.transportLibrary = library;
    binding.device = device;
  }
  if (!binding.module) {
    platform::ModuleHandle library = platform::LoadModule(LibraryPath("Packwright"));
    auto getModule =
        reinterpret_cast<GetRequestModuleFn>(platform::FindExport(library, "GetRequestModule"));
    if (!getModule) {
      platform::UnloadModule(library);
      ShowApiMessage("PacketDll is not exist!");
      return false;
    }
    Request* module = getModule();
    if (!module) {
      platform::UnloadModule(library);
      ShowApiMessage("PacketDll is not exist!");
      return false;
    }
    binding.requestLibrary = library;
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
  if (binding.requestLibrary) {
    auto release = reinterpret_cast<ReleseRequestModuleFn>(
        platform::FindExport(binding.requestLibrary, "ReleseRequestModule"));
    if (release)
      release();
    // Unloaded even without the release export: holding it would only leak it.
    platform::UnloadModule(binding.requestLibrary);
    binding.requestLibrary = nullptr;
  }
  if (binding.transportLibrary) {
    platform::UnloadModule(binding.transportLibrary);
    binding.transportLibrary = nullptr;
  }
  binding.device = nullptr;
  binding.module = nullptr;
  binding.deviceOpen = false;
}

} // namespace progapi
