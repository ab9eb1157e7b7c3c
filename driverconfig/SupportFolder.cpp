#include <filesystem>
#include <system_error>

#include "driverconfig/McuFiles.h"
#include "platform/FilePath.h"
#include "platform/Module.h"

std::string DriverModuleFileName() {
  return std::string("Vantor8051") + platform::ModuleSuffix();
}

std::string GetDriverFolder() {
  const std::string fileName = DriverModuleFileName();
  const std::string path = platform::LoadedModulePath(fileName);
  if (path.empty())
    return {};
  // The folder is what stands before the file name. Cut at the last separator
  // rather than at the first occurrence of the name: that is the same place
  // when the file carries the name exactly, and still the module's folder when
  // Windows found it under another letter case or a folder name contains it.
  size_t cut = path.find_last_of(platform::PathSeparator() == '\\' ? "\\/" : "/");
  if (cut == std::string::npos)
    return {};
  return path.substr(0, cut + 1);
}

std::vector<std::string> ListSubfolders(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  std::filesystem::directory_iterator it(platform::PathFromAnsi(folder), error);
  if (error)
    return names;
  for (const std::filesystem::directory_iterator end; it != end; it.increment(error)) {
    if (error)
      break;
    std::error_code typeError;
    if (!it->is_directory(typeError))
      continue;
    std::string name = platform::AnsiFromPath(it->path().filename());
    if (name != "." && name != "..")
      names.push_back(std::move(name));
  }
  return names;
}

namespace {
std::string SupportFolder() {
  return GetDriverFolder() + "KYRA_ICE";
}
} // namespace

std::vector<std::string> ListMcus() {
  return ListSubfolders(SupportFolder());
}

std::vector<std::string> ListV2Mcus() {
  return ListSubfolders(SupportFolder() + platform::PathSeparator() + "V2");
}
