/*
 * Brings up the connection to the probe in a fixed order. It checks that the host's selected
 * device is a Kyra MCU named in the V2 or V3 list, binds the transport, request and port libraries
 * and what they hand out, loads the MCU description and settings, and configures the init port. It
 * then opens the probe by its USB ids, reads and splits its version, steers it by generation and
 * enters debug mode if requested. A stop shows a box and returns 1 without undoing anything;
 * ReleaseConnection frees later, once per loss through the lostConnection and lostReleased flags.
 */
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

// The same all-four test decides whether ReleaseConnection unbinds the ports.
bool PortsBound(const DriverState& s) {
  return s.link.initPort && s.link.displayPort && s.link.debugPort && s.link.progPort;
}

constexpr const char* kV2NotSupported =
    "Probex V2 does not support this mcu!\n Please contact the manufacturer for the lastest "
    "version.";

// Steps 5 to 8: the three libraries and what they hand out.
int BindLibraries(DriverState& s) {
  // The transport library is loaded only when neither the device nor the library is present, so a
  // library whose export gave null is not retried and the start stops.
  if (!s.link.device && !s.link.transportLibrary) {
    s.link.transportLibrary = LoadModule(SupportLibraryPath("Hidwire"));
    if (auto get = s.link.transportLibrary.Export<GetLLDeviceFn>("GetLLDevice"))
      s.link.device = get();
  }
  if (!s.link.device)
    return Stop("Could not find usb dll.");

  if (!s.link.request) {
    // A request library loaded earlier that handed out no module is not loaded again; the start
    // stops.
    if (s.link.requestLibrary)
      return Stop("Could not find request dll.");
    s.link.requestLibrary = LoadModule(SupportLibraryPath("Packwright"));
    auto get = s.link.requestLibrary.Export<GetRequestModuleFn>("GetRequestModule");
    if (!get)
      return Stop("Could not find request dll.");
    s.link.request = get();
  }
  // Request_DeviceInit runs on every start, even when the module was bound on an earlier one.
  if (!s.link.request || !s.link.request->Request_DeviceInit(s.link.device))
    return Stop("Request initialization failed");

  // The four ports are bound as a group; a library that fails part way stays loaded and the
  // PortsBound test stops the start.
  if (!s.link.portLibrary) {
    s.link.portLibrary = LoadModule(SupportLibraryPath("Portwright"));
    auto init = s.link.portLibrary.Export<GetProbexInitFn>("Get_ProbexInit");
    if (!init)
      return Stop("Could not find port dll.");
    s.link.initPort = init();
    auto display = s.link.portLibrary.Export<GetKeilDisplayFn>("Get_KeilDisplay");
    if (!display)
      return Stop("Could not find port dll.");
    s.link.displayPort = display();
    auto debug = s.link.portLibrary.Export<GetDebugPortFn>("Get_DebugPort");
    if (!debug)
      return Stop("Could not find port dll.");
    s.link.debugPort = debug();
    auto prog = s.link.portLibrary.Export<GetProgPortFn>("Get_ProgPort");
    if (!prog)
      return Stop("Could not find port dll.");
    s.link.progPort = prog();
  }
  if (!PortsBound(s))
    return Stop("Could not find port dll.");
  return 0;
}

// Steps 15 and 16: the probe's generation decides how it is steered to the
// firmware that serves the selected MCU. Returns -1 to go on with step 17.
int SteerProbe(DriverState& s, const std::string& name, bool servedByV2, bool servedByV3) {
  const auto& settings = s.config.Settings;
  if (s.link.versionPart2 == "01") {
    if (!servedByV2)
      return Stop(kV2NotSupported);
    // A version name different from the selected MCU means the probe must be switched; the tool is
    // launched and the start returns 1.
    if (s.link.versionPart1 != name) {
      // A soft reset that answers left the probe in its firmware.
      if (s.link.initPort->SoftReset())
        return Stop("Soft Reset Failed!");
      LaunchFirmwareTool(name);
      return 1;
    }
    s.link.request->SetRequestWaitTime(s.link.probeInfo.WaitTime());
    return -1;
  }
  if (s.link.versionPart2 == "03") {
    if (!servedByV3)
      return Stop("Probex V3 does not support this mcu!\n ");
    if (s.link.versionPart1 != name) {
      // A probe reporting BOOTKICK, in any letter case, is passed to the boot tool without a soft
      // reset.
      if (UpperCase(s.link.versionPart1) != "BOOTKICK" && s.link.initPort->SoftReset())
        return Stop("Soft Reset Failed!");
      LaunchBootTool(name);
      return 1;
    }
    s.link.request->SetRequestWaitTime(s.link.probeInfo.WaitTime());
    // Power and clock come from the settings, and the information block is read again afterwards
    // so probeInfo reflects them.
    if (!s.link.initPort->SetPower(static_cast<uint8_t>(settings.VDD)))
      return Stop("Failed to change the power voltage!");
    if (!s.link.initPort->SetClock(static_cast<uint8_t>(settings.Clkfrequency)))
      return Stop("Failed to change the frequency!");
    if (!s.link.initPort->ReadProbeInfo(reinterpret_cast<uint8_t*>(&s.link.probeInfo)))
      return Stop("Get Probex Infomation Failed!");
  }
  // Versions other than "01" and "03" go on without steering.
  return -1;
}

} // namespace

std::string UpperCase(std::string text) {
  for (char& c : text)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// For example, "Hidwire" becomes "KYRA_ICE", the platform separator, "Hidwire" and the module
// suffix.
std::string SupportLibraryPath(const char* baseName) {
  return std::string("KYRA_ICE") + platform::PathSeparator() + baseName + platform::ModuleSuffix();
}

platform::Module LoadModule(const std::string& relativePath) {
  return platform::Module(GetDriverFolder() + relativePath);
}

int StartConnection(DriverState& s) {
  // A connection declared lost refuses to start until ClearLostConnection resets the flag.
  if (s.link.lostConnection) {
    ShowError("An error occured!\nPlease power the probex again!");
    return 1;
  }

  uint8_t info[agdi::kDeviceInfoSize] = {};
  CallHost(s.host, agdi::kCallbackDeviceInfo, info);
  if (std::memcmp(info + agdi::kDeviceInfoTextOffset, "Kyra", 4) != 0)
    return Stop("Please select Kyra serises MCU!");
  const char* mcuText = reinterpret_cast<const char*>(info + agdi::kDeviceInfoMcuOffset);
  // strnlen bounds the name to the rest of the info buffer, so an unterminated field cannot be
  // read past its end.
  const std::string name =
      UpperCase(std::string(mcuText, strnlen(mcuText, sizeof info - agdi::kDeviceInfoMcuOffset)));

  const auto v3 = ListMcus();
  const auto v2 = ListV2Mcus();
  // An empty list is treated as missing files.
  if (v3.empty() || v2.empty())
    return Stop("Relevant files are missing from the current directory.Please reinstall probex.");
  const bool servedByV3 = Contains(v3, name);
  const bool servedByV2 = Contains(v2, name);
  if (!servedByV3 && !servedByV2)
    return Stop("No supported Kyra Series MCU found.Please contact the manufacturer for "
                "assistance.");

  if (int stopped = BindLibraries(s))
    return stopped;

  // The ini files are read after the libraries are bound, so a missing ini leaves the libraries
  // loaded.
  if (!LoadMcuDescription(name))
    return Stop("MCU ini is not exist!");
  if (!ReadSettings())
    return Stop("Option ini is not exist!");

  const McuDescription& m = s.config.Mcu;
  // The request module reaches the init port before Configure uses it.
  s.link.initPort->SetRequestModule(s.link.request);
  s.link.initPort->Configure(&s.config.Settings, m.CodeType, m.OptionType, m.DebugID, m.ProgID,
                             m.BpNum, m.AlignMode, m.SectionSize, m.XramSize, m.CodeSize,
                             m.OptionSize, m.EepromSize, m.RomDefaultValue);
  s.link.displayPort->SetProgressCallbacks(ProgressBegin, ProgressEnd, ProgressSet);
  s.link.displayPort->SetMessagePrinter(HostPrint);

  if (!s.link.device->OpenLLDevice(kProbexVendorId, kProbexProductId)) {
    // Only the boot product id opening means the probe is waiting for its firmware; a V2-served
    // MCU gets the firmware tool.
    if (s.link.device->OpenLLDevice(kProbexVendorId, kProbexBootProductId)) {
      // The probe waits for its firmware.
      if (servedByV2)
        LaunchFirmwareTool(name);
      else
        ShowVantor(kV2NotSupported);
      return 1;
    }
    return Stop("No Probex Device Found!");
  }

  // The lost flag is cleared only after the probe has opened.
  s.link.lostConnection = false;
  if (!s.link.initPort->ReadProbeInfo(reinterpret_cast<uint8_t*>(&s.link.probeInfo)))
    return Stop("Get Probex Infomation Failed!");
  SplitVersion(s.link, s.link.probeInfo.VersionText());

  // SteerProbe returns 0 or 1 to end the start, or -1 to go on.
  if (int steered = SteerProbe(s, name, servedByV2, servedByV3); steered >= 0)
    return steered;

  if (s.link.debugState == DebugRequested &&
      (s.link.versionPart2 == "01" || s.link.versionPart2 == "03")) {
    // The argument is 2 for a "01" probe and 3 for a "03" probe.
    if (!s.link.debugPort->EnterDebug(s.link.versionPart2 == "01" ? 2 : 3)) {
      ReportProbeError(s.link);
      return 1;
    }
    // EndConnection frees the blocks and leaves debug mode only in this state.
    s.link.debugState = DebugEntered;
  }
  return 0;
}

void EndConnection(DriverState& s) {
  if (s.link.debugState == DebugEntered) {
    FreeAllBlocks(s.memory);
    if (s.link.debugPort)
      s.link.debugPort->ExitDebug();
  }
  // With lostReleased false, the next LostConnectionCheck releases the libraries and posts the
  // notice.
  s.link.lostConnection = true;
  s.link.lostReleased = false;
  s.link.debugState = DebugNone;
  s.host.parentWindow = nullptr;
}

void ResetConnectionTarget(DriverState& s) {
  // A start that ended before the ports were bound has no target to reset.
  if (s.link.lostConnection || !s.host.parentWindow || !s.link.debugPort)
    return;
  if (!s.link.debugPort->ResetTarget())
    ReportProbeError(s.link);
  // The reset changed the registers and the RAM the caches hold.
  InvalidateAfterRun(s.memory, s.registers);
  s.run.historyCount = 0;
}

void ReleaseConnection(DriverState& s) {
  FreeAllBlocks(s.memory);
  if (s.link.device) {
    s.link.device->CloseLLDevice();
    s.link.transportLibrary.Reset();
    s.link.device = nullptr;
  }
  if (s.link.request) {
    // The request library is unloaded only when its release export is found; otherwise it stays
    // loaded while the pointer is still cleared.
    if (auto release = s.link.requestLibrary.Export<ReleseRequestModuleFn>("ReleseRequestModule")) {
      release();
      s.link.requestLibrary.Reset();
    }
    s.link.request = nullptr;
  }
  if (PortsBound(s)) {
    s.link.portLibrary.Reset();
    s.link.initPort = nullptr;
    s.link.displayPort = nullptr;
    s.link.debugPort = nullptr;
    s.link.progPort = nullptr;
  }
}

void LostConnectionCheck(DriverState& s) {
  // The run thread and the stop thread may both end with a loss: one release.
  static std::mutex releaseMutex;
  std::lock_guard<std::mutex> lock(releaseMutex);
  // A second caller for the same loss finds lostReleased set and returns.
  if (!s.link.lostConnection || s.link.lostReleased)
    return;
  ReleaseConnection(s);
  PostLostNotice(s.host);
  s.link.lostReleased = true;
}

void ClearLostConnection(ProbeLink& link) {
  link.lostConnection = false;
  link.lostReleased = false;
}

} // namespace vantor
