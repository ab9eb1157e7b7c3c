#pragma once
// The memories the IDE declares to the driver when a debug session starts
// (AG_MemAtt code 1): every code bank the MCU has, and the other spaces its
// windows show. The IDE takes the sizes from its device data; a host here
// takes them from the MCU's description file in the driver's support folder.
#include <optional>
#include <string>
#include <vector>

#include "McuDescription.h"
#include "agdihost/Host.h"

namespace agdihost {

enum class MemoryKinds {
  CodeBanks,   // what breakpoints need
  CodeAndData, // and the data spaces, whose blocks also turn on the driver's write-through cache
};

// CODE banks of 64 KiB up to CodeSize (executable); with the data spaces
// also DATA and the SFRs, IDATA above 0x80, and XDATA up to XramSize (with
// it PDATA, which shares XDATA's first page in the driver).
std::vector<MemoryRange> IdeMemoryMap(const McuDescription& mcu,
                                      MemoryKinds kinds = MemoryKinds::CodeAndData);

// The description of the named MCU (any case) as the driver finds it:
// <driver folder>/KYRA_ICE/<MCU>/<MCU>.ini, or KYRA_ICE/V2/<MCU>/; nullopt
// when there is no such file.
std::optional<McuDescription> McuBesideDriver(const std::string& driverPath,
                                              const std::string& mcu);

// The map of the named MCU from its description beside the driver; empty when
// no description file is found.
std::vector<MemoryRange> McuMemoryMap(const std::string& driverPath, const std::string& mcu,
                                      MemoryKinds kinds = MemoryKinds::CodeAndData);

} // namespace agdihost
