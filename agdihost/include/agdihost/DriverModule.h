#pragma once
// The target driver, loaded by file name with its exports resolved once by
// their undecorated names, as the IDE loads it.
#include <string>

#include "AgdiHost.h"
#include "platform/Module.h"

namespace agdihost {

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
  // The discovery exports; optional for a host.
  agdi::DllUv3CapFn capability = nullptr;
  agdi::EnumUv351Fn enumerate = nullptr;
};

class DriverModule {
public:
  DriverModule() = default;
  DriverModule(const DriverModule&) = delete;
  DriverModule& operator=(const DriverModule&) = delete;

  // Loads the module and resolves every export; on failure says what is
  // missing and keeps nothing loaded.
  bool Load(const std::string& path, std::string* error);
  void Unload();
  bool Loaded() const { return static_cast<bool>(module_); }
  const DriverExports& Exports() const { return exports_; }
  const std::string& Path() const { return path_; }

  // "Vantor8051.dll" / "Vantor8051.so" in the folder of the running program.
  static std::string DefaultPath();

private:
  platform::Module module_;
  DriverExports exports_;
  std::string path_;
};

} // namespace agdihost
