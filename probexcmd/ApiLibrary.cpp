/*
 * Finds the programming API library beside the program and binds its exported functions into an
 * Api. Resolve looks up one export by name; LoadApi applies it to each required function and to
 * two optional ones. The loaded module moves into the Api only when every required export was
 * found.
 */
#include "ApiLibrary.h"

#include <utility>

#include "platform/Module.h"

namespace probexcmd {

namespace {

// fn is assigned even when the export is missing, so that entry stays null.
template <typename Fn> bool Resolve(const platform::Module& library, const char* name, Fn& fn) {
  fn = library.Export<Fn>(name);
  return fn != nullptr;
}

} // namespace

std::string ApiLibraryPath(const std::string& programPath) {
  // With a backslash separator, '/' and ':' also end the folder part: "tools/probexcmd" gives
  // "tools/" plus the library name.
  const char* separators = platform::PathSeparator() == '\\' ? "\\/:" : "/";
  size_t cut = programPath.find_last_of(separators);
  std::string fileName = std::string("Progapi") + platform::ModuleSuffix();
  if (cut == std::string::npos)
    return fileName;
  return programPath.substr(0, cut + 1) + fileName;
}

bool LoadApi(const std::string& libraryPath, Api& api) {
  platform::Module library(libraryPath);
  if (!library)
    return false;
  bool ok = Resolve(library, "Device_Init", api.Device_Init);
  // The resolve comes before "&& ok" so that each lookup still runs after an earlier one failed.
  ok = Resolve(library, "Device_DeInit", api.Device_DeInit) && ok;
  ok = Resolve(library, "User_Enter_ProgState", api.User_Enter_ProgState) && ok;
  ok = Resolve(library, "User_Exit_ProgState", api.User_Exit_ProgState) && ok;
  ok = Resolve(library, "User_GetID", api.User_GetID) && ok;
  ok = Resolve(library, "User_EraseChip", api.User_EraseChip) && ok;
  ok = Resolve(library, "User_ErasePage", api.User_ErasePage) && ok;
  ok = Resolve(library, "User_RomWrite", api.User_RomWrite) && ok;
  ok = Resolve(library, "User_RomRead", api.User_RomRead) && ok;
  ok = Resolve(library, "User_InfoEraseSection", api.User_InfoEraseSection) && ok;
  ok = Resolve(library, "User_InfoProg", api.User_InfoProg) && ok;
  ok = Resolve(library, "User_InfoRead", api.User_InfoRead) && ok;
  ok = Resolve(library, "User_EepromProg", api.User_EepromProg) && ok;
  ok = Resolve(library, "User_EepromRead", api.User_EepromRead) && ok;
  // The optional exports do not affect the result.
  Resolve(library, "request_GetBGTaskProgress", api.request_GetBGTaskProgress);
  Resolve(library, "ListProbes", api.ListProbes);
  if (ok)
    api.library = std::move(library);
  return ok;
}

} // namespace probexcmd
