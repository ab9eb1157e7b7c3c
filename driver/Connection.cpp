#include "Connection.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>
#include <vector>

#include "DriverState.h"
#include "ErrorReport.h"
#include "FirmwareTools.h"
#include "HostLink.h"
#include "Memory.h"
#include "Version.h"
#include "driverconfig/DownloadSettings.h"
#include "driverconfig/McuFiles.h"

namespace vantor {

namespace {

// A start that stops: the box, then 1. Nothing loaded so far is released.
int Stop(const char* text) {
  ShowVantor(text);
  return 1;
}

bool Contains(const std::vector<std::string>& list, const std::string& name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

bool PortsBound(const DriverState& s) {
  return s.initPort && s.displayPort && s.debugPort && s.progPort;
}

constexpr const char* kV2NotSupported =
    "Probex V2 does not support this mcu!\n Please contact the manufacturer for the lastest "
    "version.";

// Steps 5 to 8: the three libraries and what they hand out.
int BindLibraries() {
  DriverState& s = State();
  if (!s.device && !s.transportLibrary) {
    s.transportLibrary = LoadModule(SupportLibraryPath("Hidwire"));
    if (auto get = s.transportLibrary.Export<GetLLDeviceFn>("GetLLDevice"))
      s.device = get();
  }
  if (!s.device)
    return Stop("Could not find usb dll.");

  if (!s.request) {
    if (s.requestLibrary)
      return Stop("Could not find request dll.");
    s.requestLibrary = LoadModule(SupportLibraryPath("Packwright"));
    auto get = s.requestLibrary.Export<GetRequestModuleFn>("GetRequestModule");
    if (!get)
      return Stop("Could not find request dll.");
    s.request = get();
  }
  if (!s.request || !s.request->Request_DeviceInit(s.device))
    return Stop("Request initialization failed");

  if (!s.portLibrary) {
    s.portLibrary = LoadModule(SupportLibraryPath("Portwright"));
    auto init = s.portLibrary.Export<GetProbexInitFn>("Get_ProbexInit");
    if (!init)
      return Stop("Could not find port dll.");
    s.initPort = init();
    auto display = s.portLibrary.Export<GetKeilDisplayFn>("Get_KeilDisplay");
    if (!display)
      return Stop("Could not find port dll.");
    s.displayPort = display();
    auto debug = s.portLibrary.Export<GetDebugPortFn>("Get_DebugPort");
    if (!debug)
      return Stop("Could not find port dll.");
    s.debugPort = debug();
    auto prog = s.portLibrary.Export<GetProgPortFn>("Get_ProgPort");
    if (!prog)
      return Stop("Could not find port dll.");
    s.progPort = prog();
  }
  if (!PortsBound(s))
    return Stop("Could not find port dll.");
  return 0;
}

// Steps 15 and 16: the probe's generation decides how it is steered to the
// firmware that serves the selected MCU. Returns -1 to go on with step 17.
int SteerProbe(const std::string& name, bool servedByV2, bool servedByV3) {
  DriverState& s = State();
  const auto& settings = s.config.Settings;
  if (s.versionPart2 == "01") {
    if (!servedByV2)
      return Stop(kV2NotSupported);
    if (s.versionPart1 != name) {
      // A soft reset that answers left the probe in its firmware.
      if (s.initPort->SoftReset())
        return Stop("Soft Reset Failed!");
      LaunchFirmwareTool(name);
      return 1;
    }
    s.request->SetRequestWaitTime(s.probeInfo.WaitTime());
    return -1;
  }
  if (s.versionPart2 == "03") {
    if (!servedByV3)
      return Stop("Probex V3 does not support this mcu!\n ");
    if (s.versionPart1 != name) {
      if (UpperCase(s.versionPart1) != "BOOTKICK" && s.initPort->SoftReset())
        return Stop("Soft Reset Failed!");
      LaunchBootTool(name);
      return 1;
    }
    s.request->SetRequestWaitTime(s.probeInfo.WaitTime());
    if (!s.initPort->SetPower(static_cast<uint8_t>(settings.VDD)))
      return Stop("Failed to change the power voltage!");
    if (!s.initPort->SetClock(static_cast<uint8_t>(settings.Clkfrequency)))
      return Stop("Failed to change the frequency!");
    if (!s.initPort->ReadProbeInfo(reinterpret_cast<uint8_t*>(&s.probeInfo)))
      return Stop("Get Probex Infomation Failed!");
  }
  return -1;
}

} // namespace

std::string UpperCase(std::string text) {
  for (char& c : text)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::string SupportLibraryPath(const char* baseName) {
  return std::string("KYRA_ICE") + platform::PathSeparator() + baseName + platform::ModuleSuffix();
}

platform::Module LoadModule(const std::string& relativePath) {
  return platform::Module(GetDriverFolder() + relativePath);
}

int StartConnection() {
  DriverState& s = State();
  if (s.lostConnection) {
    ShowError("An error occured!\nPlease power the probex again!");
    return 1;
  }

  uint8_t info[agdi::kDeviceInfoSize] = {};
  CallHost(agdi::kCallbackDeviceInfo, info);
  if (std::memcmp(info + agdi::kDeviceInfoTextOffset, "Kyra", 4) != 0)
    return Stop("Please select Kyra serises MCU!");
  const char* mcuText = reinterpret_cast<const char*>(info + agdi::kDeviceInfoMcuOffset);
  const std::string name =
      UpperCase(std::string(mcuText, strnlen(mcuText, sizeof info - agdi::kDeviceInfoMcuOffset)));

  const auto v3 = ListMcus();
  const auto v2 = ListV2Mcus();
  if (v3.empty() || v2.empty())
    return Stop("Relevant files are missing from the current directory.Please reinstall probex.");
  const bool servedByV3 = Contains(v3, name);
  const bool servedByV2 = Contains(v2, name);
  if (!servedByV3 && !servedByV2)
    return Stop("No supported Kyra Series MCU found.Please contact the manufacturer for "
                "assistance.");

  if (int stopped = BindLibraries())
    return stopped;

  if (!LoadMcuDescription(name))
    return Stop("MCU ini is not exist!");
  if (!ReadSettings())
    return Stop("Option ini is not exist!");

  const McuDescription& m = s.config.Mcu;
  s.initPort->SetRequestModule(s.request);
  s.initPort->Configure(&s.config.Settings, m.CodeType, m.OptionType, m.DebugID, m.ProgID, m.BpNum,
                        m.AlignMode, m.SectionSize, m.XramSize, m.CodeSize, m.OptionSize,
                        m.EepromSize, m.RomDefaultValue);
  s.displayPort->SetProgressCallbacks(ProgressBegin, ProgressEnd, ProgressSet);
  s.displayPort->SetMessagePrinter(HostPrint);

  if (!s.device->OpenLLDevice(kProbexVendorId, kProbexProductId)) {
    if (s.device->OpenLLDevice(kProbexVendorId, kProbexBootProductId)) {
      // The probe waits for its firmware.
      if (servedByV2)
        LaunchFirmwareTool(name);
      else
        ShowVantor(kV2NotSupported);
      return 1;
    }
    return Stop("No Probex Device Found!");
  }

  s.lostConnection = false;
  if (!s.initPort->ReadProbeInfo(reinterpret_cast<uint8_t*>(&s.probeInfo)))
    return Stop("Get Probex Infomation Failed!");
  SplitVersion(s.probeInfo.VersionText());

  if (int steered = SteerProbe(name, servedByV2, servedByV3); steered >= 0)
    return steered;

  if (s.debugState == DebugRequested && (s.versionPart2 == "01" || s.versionPart2 == "03")) {
    if (!s.debugPort->EnterDebug(s.versionPart2 == "01" ? 2 : 3)) {
      ReportProbeError();
      return 1;
    }
    s.debugState = DebugEntered;
  }
  return 0;
}

void EndConnection() {
  DriverState& s = State();
  if (s.debugState == DebugEntered) {
    FreeAllBlocks();
    if (s.debugPort)
      s.debugPort->ExitDebug();
  }
  s.lostConnection = true;
  s.lostReleased = false;
  s.debugState = DebugNone;
  s.parentWindow = nullptr;
}

void ResetConnectionTarget() {
  DriverState& s = State();
  // A start that ended before the ports were bound has no target to reset.
  if (s.lostConnection || !s.parentWindow || !s.debugPort)
    return;
  if (!s.debugPort->ResetTarget())
    ReportProbeError();
  // The reset changed the registers and the RAM the caches hold.
  InvalidateAfterRun();
  s.historyCount = 0;
}

void ReleaseConnection() {
  DriverState& s = State();
  FreeAllBlocks();
  if (s.device) {
    s.device->CloseLLDevice();
    s.transportLibrary.Reset();
    s.device = nullptr;
  }
  if (s.request) {
    if (auto release = s.requestLibrary.Export<ReleseRequestModuleFn>("ReleseRequestModule")) {
      release();
      s.requestLibrary.Reset();
    }
    s.request = nullptr;
  }
  if (PortsBound(s)) {
    s.portLibrary.Reset();
    s.initPort = nullptr;
    s.displayPort = nullptr;
    s.debugPort = nullptr;
    s.progPort = nullptr;
  }
}

void LostConnectionCheck() {
  // The run thread and the stop thread may both end with a loss: one release.
  static std::mutex releaseMutex;
  std::lock_guard<std::mutex> lock(releaseMutex);
  DriverState& s = State();
  if (!s.lostConnection || s.lostReleased)
    return;
  ReleaseConnection();
  PostLostNotice();
  s.lostReleased = true;
}

void ClearLostConnection() {
  DriverState& s = State();
  s.lostConnection = false;
  s.lostReleased = false;
}

} // namespace vantor
