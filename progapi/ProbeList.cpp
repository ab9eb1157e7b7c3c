// The probe list with the version text each probe reports. Every free probe is
// opened, asked for its information block and closed again, one after the
// other, through the one device of the process.
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "Binding.h"
#include "ProbeProtocol.h"

namespace progapi {

namespace {

// A probe that answers at all answers within milliseconds; one that does not
// should not hold the list up for the request module's usual two seconds.
constexpr int32_t kListWaitMs = 500;

struct Listed {
  std::string path, productId, state;
};

std::vector<Listed> ParseList(const std::string& text) {
  std::vector<Listed> probes;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    size_t tab1 = line.find('\t');
    size_t tab2 = tab1 == std::string::npos ? tab1 : line.find('\t', tab1 + 1);
    if (tab2 == std::string::npos)
      continue;
    probes.push_back(
        {line.substr(0, tab1), line.substr(tab1 + 1, tab2 - tab1 - 1), line.substr(tab2 + 1)});
  }
  return probes;
}

// Opens the probe the transport was pointed at, asks for its information
// block and closes it again. Returns the state word of the list and fills
// version when the probe answered.
std::string AskVersion(const Listed& probe, Binding& bound, std::string* version) {
  uint16_t productId = static_cast<uint16_t>(std::strtoul(probe.productId.c_str(), nullptr, 16));
  if (!bound.device->OpenLLDevice(kProbexVendorId, productId))
    return "unreachable";
  bound.device->SetMaxReadWaitTime(kListWaitMs);
  uint8_t info[probe::probecmd::kInfoSize] = {};
  bool answered = bound.module->ReadCmd_bytes(probe::kGroupProbe, probe::probecmd::kReadInfo, info,
                                              probe::probecmd::kInfoSize);
  bound.device->CloseLLDevice();
  if (!answered)
    return "no answer";
  // Bytes 4 to 35: the version text, NUL-terminated within its field.
  // Control characters would break the list's lines and columns.
  for (size_t i = 4; i < 36 && info[i]; ++i)
    *version += info[i] < 0x20 || info[i] == 0x7F ? '?' : static_cast<char>(info[i]);
  return "ready";
}

} // namespace

bool ListProbesText(std::string* text) {
  text->clear();
  Binding& bound = Bound();
  auto list = bound.transportLibrary.Export<ListLLDevicesFn>("ListLLDevices");
  auto select = bound.transportLibrary.Export<SelectLLDeviceFn>("SelectLLDevice");
  if (!list || !select)
    return false;
  std::string raw(list(nullptr, 0), '\0');
  raw.resize(list(raw.data(), static_cast<uint32_t>(raw.size() + 1)));

  size_t index = 0;
  for (const Listed& probe : ParseList(raw)) {
    std::string state = "busy", version;
    // While this process has a probe open, opening another would close it.
    if (probe.state == "free" && !bound.deviceOpen) {
      select(probe.path.c_str());
      state = AskVersion(probe, bound, &version);
      select(nullptr);
    }
    *text += std::to_string(index++) + "\t" + probe.path + "\t" + probe.productId + "\t" + state +
             "\t" + version + "\n";
  }
  // Binding again restores the read wait time the listing shortened.
  bound.module->Request_DeviceInit(bound.device);
  return true;
}

} // namespace progapi
