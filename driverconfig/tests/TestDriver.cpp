// A stand-in for the driver module, loaded by the tests under the driver's file
// name so that the support folder is found the way the driver finds it.
#include <algorithm>
#include <cstring>
#include <string>

#include "ModuleExport.h"
#include "driverconfig/DriverConfig.h"
#include "driverconfig/McuFiles.h"

namespace {
int CopyOut(const std::string& text, char* out, int size) {
  if (out && size > 0) {
    size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
  }
  return static_cast<int>(text.size());
}

std::string JoinLines(const std::vector<std::string>& names) {
  std::string text;
  for (const auto& name : names)
    text += name + "\n";
  return text;
}
} // namespace

PROBEX_EXPORT int TestDriverFolder(char* out, int size) {
  return CopyOut(GetDriverFolder(), out, size);
}

PROBEX_EXPORT int TestListMcus(int v2, char* out, int size) {
  return CopyOut(JoinLines(v2 ? ListV2Mcus() : ListMcus()), out, size);
}

PROBEX_EXPORT int TestLoadMcuDescription(const char* name, McuDescription* out) {
  bool loaded = LoadMcuDescription(name);
  *out = GlobalDriverConfig().Mcu;
  return loaded ? 1 : 0;
}
