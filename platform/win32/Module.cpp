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
// capacity: the longest path taken, in UTF-16 characters; a longer one is
// cut by the OS and then fails to name the module, so it counts as none.
std::string FileNameOf(HMODULE module, DWORD capacity = 2047) {
  std::wstring buffer(capacity + 1, L'\0');
  DWORD n = GetModuleFileNameW(module, buffer.data(), capacity + 1);
  if (n == 0 || n > capacity)
    return {};
  buffer.resize(n);
  return WideToAnsi(buffer);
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
  return FileNameOf(module, MAX_PATH - 1); // the driver's folder look-up takes at most 259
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
