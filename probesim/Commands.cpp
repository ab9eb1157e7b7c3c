/*
 * Maps the command codes of the programming and debug groups onto a memory area and an operation
 * kind, and describes the wire shape of each command the handler must check. FindAreaOp walks a
 * fixed list of area tables and returns the first entry whose programming or debug group and code
 * match. ShapeOf consults it for the area commands and applies fixed rules to the probe and
 * programming groups. The handler calls both before it executes a packet.
 */
#include "Commands.h"

namespace probesim {

namespace {
struct TableEntry {
  const probe::AreaCommandTable* table;
  Area area;
  uint8_t unused;
};
// Two entries resolve to Area::Option, so codes from either of the two option tables address the
// same memory; each entry's unused code comes from its own constant rather than from its table.
constexpr TableEntry kTables[] = {
    {&probe::kCodeArea, Area::Code, probe::kCodeAreaUnused},
    {&probe::kOptionArea, Area::Option, probe::kOptionAreaUnused},
    {&probe::kOptionArea2, Area::Option, probe::kOptionArea2Unused},
    {&probe::kEepromArea, Area::Eeprom, probe::kEepromAreaUnused},
};
} // namespace

std::optional<AreaOp> FindAreaOp(uint8_t group, uint8_t code) {
  for (const auto& e : kTables) {
    const auto& t = *e.table;
    if (group == t.progGroup) {
      // The first matching pair wins, so if a table gave two fields the same code, the earlier
      // kind in this list would be returned.
      const std::pair<uint8_t, AreaOpKind> ops[] = {
          {t.eraseAll, AreaOpKind::EraseAll},   {t.erasePage, AreaOpKind::ErasePage},
          {e.unused, AreaOpKind::Unused},       {t.writeBegin, AreaOpKind::WriteBegin},
          {t.writeData, AreaOpKind::WriteData}, {t.writeEnd, AreaOpKind::WriteEnd},
          {t.readBegin, AreaOpKind::ReadBegin}, {t.readData, AreaOpKind::ReadData},
          {t.readEnd, AreaOpKind::ReadEnd},
      };
      for (auto [c, k] : ops)
        if (c == code)
          return AreaOp{e.area, k, false};
    }
    if (group == t.debugGroup) {
      const std::pair<uint8_t, AreaOpKind> ops[] = {
          {t.debugWriteBegin, AreaOpKind::WriteBegin}, {t.debugWriteData, AreaOpKind::WriteData},
          {t.debugWriteEnd, AreaOpKind::WriteEnd},     {t.debugReadBegin, AreaOpKind::ReadBegin},
          {t.debugReadData, AreaOpKind::ReadData},     {t.debugReadEnd, AreaOpKind::ReadEnd},
      };
      for (auto [c, k] : ops)
        if (c == code)
          return AreaOp{e.area, k, true};
    }
  }
  return std::nullopt;
}

CommandShape ShapeOf(uint8_t group, uint8_t code) {
  CommandShape s;
  if (group == probe::kGroupProbe) {
    // Probe-group codes up to and including kSetClock are known; any higher code yields the
    // default shape with known false.
    s.known = code <= probe::probecmd::kSetClock;
    if (code == probe::probecmd::kReadInfo)
      s.replyBytes = int(probe::probecmd::kInfoSize);
    if (code == probe::probecmd::kSetSupply || code == probe::probecmd::kSetClock)
      s.inlineBytes = 1;
    return s;
  }
  if (auto op = FindAreaOp(group, code)) {
    // An Unused code is found but reported unknown, so the handler refuses it before any area code
    // runs.
    s.known = op->kind != AreaOpKind::Unused;
    if (op->kind == AreaOpKind::ErasePage) {
      s.inlineBytes = 4;
      // The programming API erases the information area's section without
      // an address.
      s.inlineOptional = op->area == Area::Option;
    }
    if (op->kind == AreaOpKind::WriteData)
      s.stream = StreamKind::ToProbe;
    if (op->kind == AreaOpKind::ReadData)
      s.stream = StreamKind::ToHost;
    return s;
  }
  // Only these five programming codes are known; any other code of the group, or a code of an
  // unrelated group, returns the default empty shape.
  if (group == probe::kGroupProgram) {
    using namespace probe::progcmd;
    s.known = code == kEnter || code == kLeave || code == kReadChipId || code == kLockState ||
              code == kLock;
    if (code == kReadChipId || code == kLockState)
      s.replyBytes = 4;
  }
  return s;
}

} // namespace probesim
