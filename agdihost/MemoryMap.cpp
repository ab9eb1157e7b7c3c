/*
 * Builds the memory ranges the host declares to the driver from an MCU description. Code banks of
 * 0x10000 bytes come first, up to the code size. Unless only code banks are asked for, the low
 * data, SFR, indirect data and external data areas follow. The description is read from an ini
 * file beside the driver, with two subfolders tried in turn, and McuMemoryMap returns an empty map
 * when neither loads.
 */
#include "agdihost/MemoryMap.h"

#include <algorithm>
#include <cctype>

#include "driverconfig/McuFiles.h"
#include "platform/Module.h"

namespace agdihost {

namespace {
constexpr uint16_t kCodeAttributes = agdi::kAttrRead | agdi::kAttrWrite | agdi::kAttrExecute;
constexpr uint16_t kDataAttributes = agdi::kAttrRead | agdi::kAttrWrite;
// One bank is 0x10000 bytes, and at most 0x100 banks are listed.
constexpr uint32_t kBank = 0x10000;
} // namespace

std::vector<MemoryRange> IdeMemoryMap(const McuDescription& mcu, MemoryKinds kinds) {
  std::vector<MemoryRange> map;
  // A code size of zero or less gives no code banks.
  uint32_t code = mcu.CodeSize > 0 ? static_cast<uint32_t>(mcu.CodeSize) : 0;
  // Each bank's size is the smaller of a full bank and what is left. Example: a CodeSize of
  // 0x18000 gives banks of 0x10000 and 0x8000.
  for (uint32_t bank = 0; bank * kBank < code && bank < 0x100; ++bank)
    map.push_back({Address(Space::Code, bank * kBank), std::min(kBank, code - bank * kBank),
                   kCodeAttributes});
  if (kinds == MemoryKinds::CodeBanks)
    return map;
  map.push_back({Address(Space::Data, 0x00), 0x80, kDataAttributes});
  map.push_back({Address(Space::Data, 0x80), 0x80, kDataAttributes}); // the SFRs
  map.push_back({Address(Space::Idata, 0x80), 0x80, kDataAttributes});
  uint32_t xram = mcu.XramSize > 0 ? static_cast<uint32_t>(mcu.XramSize) : 0;
  if (xram)
    map.push_back({Address(Space::Xdata, 0), std::min(kBank, xram), kDataAttributes});
  return map;
}

std::optional<McuDescription> McuBesideDriver(const std::string& driverPath,
                                              const std::string& mcu) {
  size_t slash = driverPath.find_last_of("/\\");
  std::string folder = slash == std::string::npos ? std::string() : driverPath.substr(0, slash + 1);
  std::string name = mcu;
  // The MCU name is upper-cased for both the folder name and the file name; an empty name finds
  // nothing.
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  if (name.empty())
    return {};
  const std::string sep(1, platform::PathSeparator());
  for (const std::string& below : {std::string("KYRA_ICE") + sep, "KYRA_ICE" + sep + "V2" + sep}) {
    McuDescription description;
    // The path is folder, subfolder, name folder, then name.ini. The first subfolder whose file
    // loads is used.
    if (LoadMcuDescriptionFile(folder + below + name + sep + name + ".ini", description))
      return description;
  }
  return std::nullopt;
}

std::vector<MemoryRange> McuMemoryMap(const std::string& driverPath, const std::string& mcu,
                                      MemoryKinds kinds) {
  std::optional<McuDescription> description = McuBesideDriver(driverPath, mcu);
  return description ? IdeMemoryMap(*description, kinds) : std::vector<MemoryRange>{};
}

} // namespace agdihost
