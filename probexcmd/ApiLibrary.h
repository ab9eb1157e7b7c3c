#pragma once
// The programming API, loaded at run time from the program's own folder.
#include <string>

#include "Progapi.h"
#include "platform/Module.h"

namespace probexcmd {

struct Api {
  platform::Module library; // holds every function below
  progapi::DeviceInitFn Device_Init = nullptr;
  progapi::DeviceDeInitFn Device_DeInit = nullptr;
  progapi::NoArgFn User_Enter_ProgState = nullptr;
  progapi::NoArgFn User_Exit_ProgState = nullptr;
  progapi::GetIdFn User_GetID = nullptr;
  progapi::NoArgFn User_EraseChip = nullptr;
  progapi::ErasePageFn User_ErasePage = nullptr;
  progapi::WriteAreaFn User_RomWrite = nullptr;
  progapi::ReadAreaFn User_RomRead = nullptr;
  progapi::NoArgFn User_InfoEraseSection = nullptr;
  progapi::WriteAreaFn User_InfoProg = nullptr;
  progapi::ReadAreaFn User_InfoRead = nullptr;
  progapi::WriteAreaFn User_EepromProg = nullptr;
  progapi::ReadAreaFn User_EepromRead = nullptr;
  // Not needed for programming; null when the library lacks them.
  progapi::ProgressFn request_GetBGTaskProgress = nullptr;
  progapi::ListProbesFn ListProbes = nullptr;
};

// Path of the API library for a program started as programPath (its first
// command-line argument): the same folder, or the bare file name when the
// path has no folder.
std::string ApiLibraryPath(const std::string& programPath);

// Loads the library and resolves every function; false when the library or
// any function that programming needs is missing. The library stays loaded as
// long as api lives.
bool LoadApi(const std::string& libraryPath, Api& api);

} // namespace probexcmd
