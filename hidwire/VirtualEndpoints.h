#pragma once
// Virtual probe endpoints: the paths listed in PROBEX_VIRTUAL, looked at after
// the real HID devices. Their vendor and product ID are read from the
// "vid_xxxx&pid_yyyy" text of the path.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/HidDevice.h"

namespace hidwire {

std::vector<platform::HidInterface> VirtualEndpoints();
// Splits a PROBEX_VIRTUAL value at separator; empty entries are skipped.
std::vector<platform::HidInterface> ParseEndpointList(const std::string& value, char separator);
// The IDs of the last well-formed "vid_XXXX&pid_YYYY" in path.
bool IdsFromPath(const std::string& path, uint16_t* vendorId, uint16_t* productId);

} // namespace hidwire
