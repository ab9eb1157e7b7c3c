/*
 * Loads shared libraries with dlopen, looks up their symbols and file paths, and reports the Linux
 * suffixes and separator.
 */
#include "platform/Module.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>

namespace platform {

ModuleHandle LoadModule(const std::string& path) {
  // RTLD_NOW resolves every symbol at load, so a library with missing symbols fails here rather
  // than at a later call; RTLD_LOCAL keeps its symbols out of lookups by other libraries.
  return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* FindExport(ModuleHandle module, const char* name) {
  return module ? dlsym(module, name) : nullptr;
}

void UnloadModule(ModuleHandle module) {
  if (module)
    dlclose(module);
}

std::string ModulePathOf(const void* addressInModule) {
  Dl_info info{};
  if (dladdr(addressInModule, &info) && info.dli_fname && info.dli_fname[0]) {
    std::string path = info.dli_fname;
    // The main program is reported by the name it was started with.
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved))
      return resolved;
    return path;
  }
  return {};
}

namespace {
struct FindByName {
  const std::string* fileName;
  std::string found;
};

int VisitObject(dl_phdr_info* info, size_t, void* data) {
  auto* search = static_cast<FindByName*>(data);
  if (!info->dlpi_name || !info->dlpi_name[0])
    return 0;
  std::string path = info->dlpi_name;
  size_t slash = path.rfind('/');
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  if (base == *search->fileName) {
    search->found = path;
    // Returning 1 stops dl_iterate_phdr, so the first object whose base name matches exactly wins;
    // the entry with an empty name is skipped above.
    return 1;
  }
  return 0;
}
} // namespace

std::string LoadedModulePath(const std::string& fileName) {
  FindByName search{&fileName, {}};
  dl_iterate_phdr(VisitObject, &search);
  return search.found;
}

std::string ExecutablePath() {
  char buffer[PATH_MAX];
  // readlink writes no terminating zero, so the string is built from the returned length.
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0)
    return {};
  return std::string(buffer, static_cast<size_t>(n));
}

const char* ModuleSuffix() {
  return ".so";
}
const char* ProgramSuffix() {
  return "";
}
char PathSeparator() {
  return '/';
}

} // namespace platform
