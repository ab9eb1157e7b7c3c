#include "platform/Module.h"

#include <windows.h>

#include "platform/Text.h"

namespace platform {

ModuleHandle LoadModule(const std::string& path) {
  // The module's own folder is searched for its dependencies.
  return LoadLibraryExW(AnsiToWide(path).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

void* FindExport(ModuleHandle module, const char* name) {
  if (!module)
    return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}

void UnloadModule(ModuleHandle module) {
  if (module)
    FreeLibrary(static_cast<HMODULE>(module));
}

namespace {
std::string FileNameOf(HMODULE module) {
  wchar_t buffer[MAX_PATH] = {};
  DWORD n = GetModuleFileNameW(module, buffer, MAX_PATH - 1);
  if (n == 0)
    return {};
  return WideToAnsi(std::wstring(buffer, n));
}
} // namespace

std::string ModulePathOf(const void* addressInModule) {
  HMODULE module = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                              GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          static_cast<LPCWSTR>(addressInModule), &module))
    return {};
  return FileNameOf(module);
}

std::string LoadedModulePath(const std::string& fileName) {
  HMODULE module = GetModuleHandleW(AnsiToWide(fileName).c_str());
  if (!module)
    return {};
  return FileNameOf(module);
}

std::string ExecutablePath() {
  return FileNameOf(nullptr);
}

const char* ModuleSuffix() {
  return ".dll";
}
const char* ProgramSuffix() {
  return ".exe";
}
char PathSeparator() {
  return '\\';
}

} // namespace platform
