/*
 * Adapts the stop's TargetView to the cvalues memory interface and keeps the references the client
 * expands values by. TargetMemory passes each data space to the view as the character the view
 * switches on; code is the exception and is read from the loaded program image, so it costs no
 * probe read. R0-R7 are found in internal RAM through PSW's bank bits, and the other registers
 * through their SFRs. ValueReader numbers each new key from kFirstReference upward and forgets
 * every reference once the view's generation changes, which happens when the target runs.
 */
#include "Values.h"

#include <cstdio>

namespace probexdap {

std::string Hex(uint32_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*X", digits, static_cast<unsigned>(value));
  return text;
}

namespace {

// The SFR that holds a register other than R0-R7.
uint8_t SfrOf(cvalues::Reg reg) {
  switch (reg) {
  case cvalues::Reg::A:
    return sfr::kAcc;
  case cvalues::Reg::B:
    return sfr::kB;
  case cvalues::Reg::Dpl:
    return sfr::kDpl;
  case cvalues::Reg::Dph:
    return sfr::kDph;
  case cvalues::Reg::Sp:
    return sfr::kSp;
  // Any register not listed maps to PSW; both callers handle R0-R7 before reaching here.
  default:
    return sfr::kPsw;
  }
}

} // namespace

bool TargetMemory::Read(cvalues::Space space, uint32_t address, uint32_t count,
                        std::vector<uint8_t>* out) {
  if (space != cvalues::Space::Code)
    return view_.Read(static_cast<char>(space), address, count, out);
  // Code comes from the image: the probe is not asked.
  out->clear();
  for (uint32_t i = 0; i < count; ++i) {
    auto b = program_.CodeByte(address + i);
    if (!b)
      return false;
    out->push_back(*b);
  }
  return true;
}

bool TargetMemory::Write(cvalues::Space space, uint32_t address, const std::vector<uint8_t>& bytes,
                         std::string* error) {
  return view_.Write(static_cast<char>(space), address, bytes, error);
}

std::optional<uint8_t> TargetMemory::ReadRegister(cvalues::Reg reg) {
  // R0-R7 are the lowest enumerators and pass as register numbers 0-7.
  if (reg <= cvalues::Reg::R7)
    return view_.Register(static_cast<int>(reg));
  return view_.Sfr(SfrOf(reg));
}

bool TargetMemory::WriteRegister(cvalues::Reg reg, uint8_t value, std::string* error) {
  if (reg <= cvalues::Reg::R7) {
    // R0-R7 of the bank PSW selects, in the internal RAM.
    auto psw = view_.Sfr(sfr::kPsw);
    if (!psw) {
      *error = "cannot read PSW for the register bank";
      return false;
    }
    // The bank is PSW bits 3-4 times 8. For example, PSW 0x08 selects bank 1, so R5 is IDATA 0x0D;
    // writing through 'i' also drops the view's copy of internal RAM and reads the byte back.
    return view_.Write('i', ((*psw >> 3) & 3) * 8u + static_cast<uint32_t>(reg), {value}, error);
  }
  return view_.Write('d', SfrOf(reg), {value}, error);
}

std::optional<uint16_t> TargetMemory::ReadPc() {
  uint32_t pc = 0;
  if (!view_.Pc(&pc))
    return std::nullopt;
  // The view's PC can carry a page above bit 15; only the low 16 bits are returned here.
  return static_cast<uint16_t>(pc & 0xFFFF);
}

bool TargetMemory::WritePc(uint16_t pc, std::string* error) {
  return view_.WritePc(pc, error);
}

cvalues::Scope ValueReader::ScopeOf(const std::vector<StackFrame>& frames, size_t index) {
  cvalues::Scope scope;
  if (index >= frames.size())
    return scope;
  scope.frame = frames[index].context;
  scope.lookupPc = scope.frame.ScopePc();
  scope.framePointer = frames[index].framePointer;
  return scope;
}

void ValueReader::DropOldReferences() {
  // generation_ starts at -1, so the first call always takes on the view's current generation.
  if (generation_ == view_.Generation())
    return;
  generation_ = view_.Generation();
  expandables_.clear();
  byKey_.clear();
}

int ValueReader::Remember(const std::string& key, Expandable item) {
  DropOldReferences();
  auto it = byKey_.find(key);
  if (it != byKey_.end())
    return it->second;
  expandables_.push_back(std::move(item));
  // References are dense. The first item gets 1000, the third 1002, which lets Recall index the
  // vector directly.
  int reference = kFirstReference + static_cast<int>(expandables_.size()) - 1;
  byKey_.emplace(key, reference);
  return reference;
}

const Expandable* ValueReader::Recall(int reference) {
  DropOldReferences();
  // Numbers below 1000, or past the end (including any from before the last run, now cleared),
  // give nullptr.
  if (reference < kFirstReference ||
      static_cast<size_t>(reference - kFirstReference) >= expandables_.size())
    return nullptr;
  return &expandables_[static_cast<size_t>(reference - kFirstReference)];
}

} // namespace probexdap
