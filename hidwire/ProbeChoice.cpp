/*
 * Decides which HID interfaces a probe look-up may try. ListInterfaces gathers real interfaces and
 * then virtual endpoints, ProbexProbes keeps the probe ones in that order, and ApplyChoice narrows
 * the list by the choice CurrentChoice returns. ProbeListText prints the same probe order, so an
 * index read there is the index ApplyChoice takes. The process's own choice is shared state held
 * under a mutex.
 */
#include "ProbeChoice.h"

#include <cstdio>
#include <mutex>
#include <optional>

#include "LLDevice.h"
#include "VirtualEndpoints.h"
#include "platform/Environment.h"
#include "platform/ProbeClaim.h"

namespace hidwire {

namespace {

std::mutex choiceLock;
// Unset means fall back to PROBEX_PROBE; set to an empty string means no choice even when the
// variable holds one, because CurrentChoice returns it as it is.
std::optional<std::string> ownChoice;

// At most nine digits, so std::stoul always fits; a longer run of digits is not an index but a
// path, which then has to match an interface path exactly.
bool AllDigits(const std::string& text) {
  if (text.empty() || text.size() > 9)
    return false;
  for (char c : text) {
    if (c < '0' || c > '9')
      return false;
  }
  return true;
}

} // namespace

bool ListInterfaces(std::vector<platform::HidInterface>* interfaces) {
  if (!platform::ListHidDevices(interfaces))
    return false;
  for (auto& endpoint : VirtualEndpoints())
    interfaces->push_back(std::move(endpoint));
  return true;
}

std::vector<ProbeEntry> ProbexProbes(const std::vector<platform::HidInterface>& interfaces) {
  std::vector<ProbeEntry> probes;
  for (const auto& item : interfaces) {
    uint16_t vid = 0, pid = 0;
    if (!IdsFromPath(item.name, &vid, &pid) || vid != kProbexVendorId)
      continue;
    if (pid == kProbexProductId || pid == kProbexBootProductId)
      probes.push_back({item, pid});
  }
  return probes;
}

std::vector<platform::HidInterface> ApplyChoice(const std::vector<platform::HidInterface>& all,
                                                const std::string& choice) {
  if (choice.empty())
    return all;
  if (AllDigits(choice)) {
    std::vector<ProbeEntry> probes = ProbexProbes(all);
    size_t index = std::stoul(choice);
    if (index < probes.size())
      return {probes[index].item};
    return {};
  }
  // Any interface may be named by path, not only a probe; the first exact match wins.
  for (const auto& item : all) {
    if (item.path == choice)
      return {item};
  }
  return {};
}

std::string CurrentChoice() {
  {
    std::lock_guard<std::mutex> lock(choiceLock);
    if (ownChoice)
      return *ownChoice;
  }
  return platform::GetEnv(kProbeChoiceVariable).value_or(std::string());
}

void SetChoice(const char* choice) {
  std::lock_guard<std::mutex> lock(choiceLock);
  if (choice)
    ownChoice = std::string(choice);
  else
    ownChoice.reset();
}

std::string ProbeListText() {
  std::vector<platform::HidInterface> interfaces;
  if (!ListInterfaces(&interfaces))
    return {};
  std::string text;
  for (const ProbeEntry& probe : ProbexProbes(interfaces)) {
    // A claim taken and given back at once: nothing is opened, so a probe in
    // use is not disturbed.
    platform::ProbeClaim* claim = platform::ClaimProbe(probe.item.path);
    platform::ReleaseProbeClaim(claim);
    char pid[8];
    // Lower-case hex padded to four digits, so product ID 2 prints as 0002.
    std::snprintf(pid, sizeof pid, "%04x", probe.productId);
    text += probe.item.path + "\t" + pid + "\t" + (claim ? "free" : "busy") + "\n";
  }
  return text;
}

} // namespace hidwire
