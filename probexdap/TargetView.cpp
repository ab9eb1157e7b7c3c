#include "TargetView.h"

#include <algorithm>
#include <cstdio>

namespace probexdap {

using agdihost::Space;

void TargetView::Invalidate() {
  ++generation_;
  internalValid_ = false;
  pc_.reset();
  xdata_.clear();
}

bool TargetView::Pc(uint32_t* pc) {
  // The driver leaves the PC in the host's current-PC variable (tagged CODE)
  // when a run or step ends; asking for the register makes it read R0-R7
  // and the SFRs once more. Before the first run the variable holds nothing.
  if (!pc_ && (host_.CurrentPc() >> 24) == agdi::kSpaceCode)
    pc_ = host_.CurrentPc() & 0xFFFFFF;
  if (!pc_) {
    uint32_t value = 0;
    ++reads_;
    if (!host_.ReadRegister(agdi::kRegPc, &value).ok())
      return false;
    pc_ = value & 0xFFFFFF;
  }
  *pc = *pc_;
  return true;
}

bool TargetView::LoadInternal() {
  if (internalValid_)
    return true;
  reads_ += 2;
  if (!host_.ReadMemory(Space::Idata, 0, iram_.data(), 256).ok() ||
      !host_.ReadMemory(Space::Data, 0x80, sfr_.data(), 128).ok())
    return false;
  internalValid_ = true;
  return true;
}

std::optional<uint8_t> TargetView::Iram(uint8_t address) {
  if (!LoadInternal())
    return std::nullopt;
  return iram_[address];
}

std::optional<uint8_t> TargetView::Sfr(uint8_t address) {
  if (address < 0x80 || !LoadInternal())
    return std::nullopt;
  return sfr_[address - 0x80];
}

std::optional<uint8_t> TargetView::Register(int n) {
  auto psw = Sfr(sfr::kPsw);
  if (!psw || n < 0 || n > 7)
    return std::nullopt;
  return Iram(static_cast<uint8_t>(((*psw >> 3) & 3) * 8 + n));
}

const std::array<uint8_t, 256>* TargetView::XdataChunk(uint32_t base) {
  auto it = xdata_.find(base);
  if (it != xdata_.end())
    return &it->second;
  std::array<uint8_t, 256> chunk{};
  ++reads_;
  if (!host_.ReadMemory(Space::Xdata, base, chunk.data(), 256).ok())
    return nullptr;
  return &xdata_.emplace(base, chunk).first->second;
}

bool TargetView::Read(char space, uint32_t address, uint32_t count, std::vector<uint8_t>* out) {
  out->clear();
  switch (space) {
  case 'd':
  case 'i':
    if (address + count > 0x100)
      return false;
    for (uint32_t a = address; a < address + count; ++a) {
      auto b =
          space == 'd' && a >= 0x80 ? Sfr(static_cast<uint8_t>(a)) : Iram(static_cast<uint8_t>(a));
      if (!b)
        return false;
      out->push_back(*b);
    }
    return true;
  case 'p':
    if (address + count > 0x100)
      return false;
    [[fallthrough]];
  case 'x':
    if (address + count > 0x10000)
      return false;
    for (uint32_t a = address; a < address + count; ++a) {
      const auto* chunk = XdataChunk(a & ~0xFFu);
      if (!chunk)
        return false;
      out->push_back((*chunk)[a & 0xFF]);
    }
    return true;
  case 'c': {
    if (count == 0)
      return true;
    out->resize(count);
    ++reads_;
    return host_.ReadMemory(Space::Code, address, out->data(), count).ok();
  }
  default:
    return false;
  }
}

namespace {

std::string Refused(char space, uint32_t address, const agdihost::Outcome& outcome) {
  char where[16];
  std::snprintf(where, sizeof where, "%c:0x%04X", space, static_cast<unsigned>(address));
  if (outcome.status == agdihost::Status::Lost)
    return std::string("the connection to the probe was lost writing ") + where;
  return std::string("the driver did not write ") + where + " (result " +
         std::to_string(outcome.result) + ")";
}

} // namespace

bool TargetView::Write(char space, uint32_t address, const std::vector<uint8_t>& bytes,
                       std::string* error) {
  Space target;
  uint32_t size = 0x100;
  switch (space) {
  case 'c':
    *error = "code memory is not writable in debug mode";
    return false;
  case 'x':
    target = Space::Xdata;
    size = 0x10000;
    break;
  case 'p':
    target = Space::Pdata;
    break;
  case 'd':
    target = Space::Data;
    break;
  case 'i':
    target = Space::Idata;
    break;
  default:
    *error = std::string("no memory space '") + space + "'";
    return false;
  }
  if (address + bytes.size() > size) {
    *error = "the write goes past the end of the space";
    return false;
  }
  if (bytes.empty())
    return true;
  agdihost::Outcome done =
      host_.WriteMemory(target, address, bytes.data(), static_cast<uint32_t>(bytes.size()));
  // Even a refused write may have changed some bytes: what the view held of
  // them is dropped either way.
  if (space == 'x' || space == 'p') {
    for (uint32_t chunk = address & ~0xFFu; chunk < address + bytes.size(); chunk += 0x100)
      xdata_.erase(chunk);
  } else {
    internalValid_ = false;
  }
  if (!done.ok()) {
    *error = Refused(space, address, done);
    return false;
  }
  // RAM keeps what was written while the target is halted; where a chip has
  // no RAM (XDATA beyond its size) the driver still says done. SFRs may read
  // back otherwise (ports, flags, SBUF): those are not checked.
  uint32_t checked = space == 'd' ? std::min<uint32_t>(static_cast<uint32_t>(bytes.size()),
                                                       address < 0x80 ? 0x80 - address : 0)
                                  : static_cast<uint32_t>(bytes.size());
  std::vector<uint8_t> back;
  if (checked != 0 && Read(space, address, checked, &back)) {
    for (uint32_t i = 0; i < checked; ++i) {
      if (back[i] != bytes[i]) {
        char text[64];
        std::snprintf(text, sizeof text,
                      "the write to %c:0x%0*X did not hold: the target reads 0x%02X there", space,
                      space == 'x' ? 4 : 2, static_cast<unsigned>(address + i), back[i]);
        *error = text;
        return false;
      }
    }
  }
  return true;
}

bool TargetView::WritePc(uint32_t pc, std::string* error) {
  agdihost::Outcome done = host_.WriteRegister(agdi::kRegPc, pc & 0xFFFF);
  pc_.reset();
  if (!done.ok()) {
    *error = Refused('c', pc, done) + ": the PC is unchanged";
    return false;
  }
  // The IDE keeps its current-PC variable up to date when it moves the PC.
  *host_.CurrentPcVariable() = agdi::TagAddress(agdi::kSpaceCode, pc & 0xFFFF);
  return true;
}

} // namespace probexdap
