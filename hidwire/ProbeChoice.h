#pragma once
// Which probe a look-up may use when several are plugged in. The choice is a
// path or the index of a probe in the probe list (real probes first, then the
// virtual ones, in look-up order); it comes from SelectLLDevice, or else from
// the environment variable PROBEX_PROBE. Without a choice every interface may
// be used, as before.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/HidDevice.h"

namespace hidwire {

constexpr const char* kProbeChoiceVariable = "PROBEX_PROBE";

struct ProbeEntry {
  platform::HidInterface item;
  uint16_t productId = 0;
};

// Real HID interfaces first, then the virtual endpoints of PROBEX_VIRTUAL.
// False when the real interface set cannot be obtained.
bool ListInterfaces(std::vector<platform::HidInterface>* interfaces);

// The probes among the interfaces: the probe's vendor ID with its running or
// its waiting-for-firmware product ID, read from the interface name.
std::vector<ProbeEntry> ProbexProbes(const std::vector<platform::HidInterface>& interfaces);

// The interfaces a look-up may try under choice: all of them for an empty
// choice, else the one probe it names (none when it names nothing). Digits
// alone are an index; anything else is a path, compared as written.
std::vector<platform::HidInterface> ApplyChoice(const std::vector<platform::HidInterface>& all,
                                                const std::string& choice);

// The choice in force: the one set by SetChoice, else PROBEX_PROBE, else empty.
std::string CurrentChoice();
// Sets the process's own choice (null: back to PROBEX_PROBE).
void SetChoice(const char* choice);

// The probe list as text, one probe a line in index order:
// path TAB product ID (four hex digits) TAB "free" or "busy" (claimed by
// another holder). Empty when there is none.
std::string ProbeListText();

} // namespace hidwire
