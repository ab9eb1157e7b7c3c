// Memory, registers and the driver's register view.
#include "HostCall.h"
#include "agdihost/Host.h"

namespace agdihost {

namespace {
// Reads a fixed-size field that may lack a terminator: it stops at the first zero byte or at size,
// then drops trailing spaces. Example: "ACC  " in a 16-byte field becomes "ACC".
std::string FixedText(const uint8_t* bytes, size_t size) {
  size_t n = 0;
  while (n < size && bytes[n])
    ++n;
  std::string text(reinterpret_cast<const char*>(bytes), n);
  while (!text.empty() && text.back() == ' ')
    text.pop_back();
  return text;
}
} // namespace

// --- Memory and registers -------------------------------------------------------------------

namespace {
// AG_MemAcc with the address record: the address, then the result value.
Outcome MemoryAccess(const DriverExports& driver, uint32_t code, uint32_t address, uint8_t* bytes,
                     uint32_t n) {
  // The driver writes its result value back into this same record, and it is read from
  // kMemResultOffset after the call.
  uint8_t record[8] = {};
  agdi::Write<uint32_t>(record, agdi::kMemAddressOffset, address);
  Outcome outcome;
  outcome.result = driver.memAcc(code, bytes, record, n);
  outcome.value = agdi::Read<uint32_t>(record, agdi::kMemResultOffset);
  return outcome;
}
} // namespace

Outcome Host::ReadMemory(uint32_t address, uint8_t* bytes, uint32_t n) {
  Outcome outcome;
  {
    CallScope call(*this);
    outcome = MemoryAccess(driver_, agdi::kMemRead, address, bytes, n);
  }
  // The lost check runs after the call scope ends, so any queued breakpoint changes have already
  // run by then.
  bool lost = TakeLostNotice();
  // A lost connection takes precedence; otherwise any nonzero driver result counts as a refusal.
  outcome.status = lost ? Status::Lost : outcome.result ? Status::Refused : Status::Ok;
  return outcome;
}

Outcome Host::WriteMemory(uint32_t address, const uint8_t* bytes, uint32_t n) {
  Outcome outcome;
  {
    CallScope call(*this);
    // The export's buffer is not const; for a write the driver only reads it.
    outcome = MemoryAccess(driver_, agdi::kMemWrite, address, const_cast<uint8_t*>(bytes), n);
  }
  bool lost = TakeLostNotice();
  outcome.status = lost ? Status::Lost : outcome.result ? Status::Refused : Status::Ok;
  return outcome;
}

Outcome Host::ReadRegisters() {
  uint32_t result;
  {
    CallScope call(*this);
    result = driver_.allReg(agdi::kAllRegRead, nullptr);
  }
  // This read does not consume a lost notice and always reports Ok, together with the driver's
  // result.
  return {Status::Ok, result};
}

Outcome Host::ReadRegister(uint32_t number, uint32_t* value) {
  uint32_t result;
  {
    CallScope call(*this);
    *value = 0;
    result = driver_.regAcc(agdi::kRegRead, number, value);
  }
  return {result ? Status::Refused : Status::Ok, result};
}

Outcome Host::WriteRegister(uint32_t number, uint32_t value) {
  // The PC goes over as a CODE address.
  uint32_t written = number == agdi::kRegPc ? agdi::TagAddress(agdi::kSpaceCode, value) : value;
  uint32_t result;
  {
    CallScope call(*this);
    result = driver_.regAcc(agdi::kRegWrite, number, &written);
  }
  return Checked(result, result != 0);
}

bool Host::HasRegisterView() const {
  // The test uses the copy, which is reset by End or by a lost notice, not the driver's pointer.
  return view_.items != nullptr;
}

const agdi::RegisterViewDescription* Host::RegisterView() const {
  return viewGiven_;
}

std::vector<RegisterItem> Host::ReadRegisterView() {
  std::vector<RegisterItem> items;
  CallScope call(*this);
  if (!view_.items || !view_.getter)
    return items;
  // One refresh call on the first item comes first; then each item gets its own call to fill it
  // before its fields are read.
  view_.getter(view_.items, agdi::kRegGetRefresh);
  for (uint32_t i = 0; i < view_.itemCount; ++i) {
    uint8_t* item = view_.items + i * agdi::kRegItemSize;
    view_.getter(item, 0);
    RegisterItem shown;
    shown.name = FixedText(item + agdi::kRegItemNameOffset, 16);
    // Items with an empty name are left out of the result.
    if (shown.name.empty())
      continue;
    shown.text = FixedText(item + agdi::kRegItemTextOffset, 32);
    shown.number = agdi::Read<uint16_t>(item, agdi::kRegItemNumberOffset);
    shown.changed = item[agdi::kRegItemChangedOffset] != 0;
    items.push_back(shown);
  }
  return items;
}

std::optional<Outcome> Host::WriteRegisterView(const std::string& name, uint32_t value) {
  uint32_t result = 0;
  bool found = false;
  {
    CallScope call(*this);
    if (!view_.items || !view_.setter)
      return std::nullopt;
    // Only the first item with the given name is written, and the loop ends once it is found.
    for (uint32_t i = 0; i < view_.itemCount && !found; ++i) {
      uint8_t* item = view_.items + i * agdi::kRegItemSize;
      std::string itemName = FixedText(item + agdi::kRegItemNameOffset, 16);
      if (itemName.empty() || itemName != name)
        continue;
      // The value is passed as four bytes, lowest first, whatever the host's byte order. Example:
      // 0x1234 becomes 34 12 00 00.
      uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                          static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
      result = view_.setter(item, bytes);
      found = true;
    }
  }
  if (!found)
    return std::nullopt;
  if (TakeLostNotice())
    return Outcome{Status::Lost, result};
  // The setter answers 1 when it took the value.
  return Outcome{result == agdi::kRegSetTaken ? Status::Ok : Status::Refused, result};
}

} // namespace agdihost
