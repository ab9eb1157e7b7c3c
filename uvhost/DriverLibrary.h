#pragma once
// The target driver, loaded by file name with its exports resolved by name,
// as the IDE loads it.
#include <string>

#include "AgdiHost.h"
#include "platform/Module.h"

namespace uvhost {

struct DriverExports {
  agdi::AG_InitFn init = nullptr;
  agdi::AG_MemAccFn memAcc = nullptr;
  agdi::AG_MemAttFn memAtt = nullptr;
  agdi::AG_RegAccFn regAcc = nullptr;
  agdi::AG_AllRegFn allReg = nullptr;
  agdi::AG_BpInfoFn bpInfo = nullptr;
  agdi::AG_BreakFuncFn breakFunc = nullptr;
  agdi::AG_GoStepFn goStep = nullptr;
  agdi::AG_HistFuncFn histFunc = nullptr;
  agdi::AG_SerialFn serial = nullptr;
  // The discovery export; optional for the host.
  agdi::DllUv3CapFn capability = nullptr;
};

class DriverLibrary {
public:
  DriverLibrary() = default;
  ~DriverLibrary();
  DriverLibrary(const DriverLibrary&) = delete;
  DriverLibrary& operator=(const DriverLibrary&) = delete;

  // Loads the module and resolves every export; on failure says what is
  // missing and keeps nothing loaded.
  bool Load(const std::string& path, std::string* error);
  void Unload();
  const DriverExports& Exports() const { return exports_; }
  const std::string& Path() const { return path_; }

  // "Vantor8051.dll" / "Vantor8051.so" in the folder of the running program.
  static std::string DefaultPath();

private:
  platform::ModuleHandle module_ = nullptr;
  DriverExports exports_;
  std::string path_;
};

} // namespace uvhost
