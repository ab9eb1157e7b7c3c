#pragma once
// The target's memory at one stop, read once per space: the whole internal
// RAM (IDATA 0x00-0xFF) and the SFRs in one read each, XDATA in 256-byte
// chunks as they are asked for, the PC once. Nothing is read again until the
// target runs (Invalidate); a write drops what the view holds of the bytes
// written, so the next read shows what the target took.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "agdihost/Host.h"

namespace probexdap {

namespace sfr {
constexpr uint8_t kSp = 0x81, kDpl = 0x82, kDph = 0x83, kPsw = 0xD0, kAcc = 0xE0, kB = 0xF0;
}

class TargetView {
public:
  explicit TargetView(agdihost::Host& host) : host_(host) {}

  void Invalidate();
  // Counts the Invalidate calls: what was handed out for one stop (variable
  // references) holds while this stays the same.
  int Generation() const { return generation_; }
  // False when the target could not be read.
  bool Pc(uint32_t* pc);
  std::optional<uint8_t> Iram(uint8_t address); // IDATA 0x00-0xFF
  std::optional<uint8_t> Sfr(uint8_t address);  // 0x80-0xFF
  std::optional<uint8_t> Register(int n);       // R0-R7 of the bank PSW selects
  // Bytes of one space: 'c' code, 'x' XDATA, 'p' PDATA (XDATA's first page),
  // 'd' DATA (SFRs from 0x80), 'i' IDATA. False when any byte is unreadable.
  bool Read(char space, uint32_t address, uint32_t count, std::vector<uint8_t>* out);
  // Writes through the driver: 'x', 'p', 'd' (SFRs from 0x80), 'i'; code
  // memory is not writable in debug mode. False with `error` saying why.
  bool Write(char space, uint32_t address, const std::vector<uint8_t>& bytes, std::string* error);
  bool WritePc(uint32_t pc, std::string* error);
  // The number of probe reads since the start (for tests and figures).
  int Reads() const { return reads_; }

private:
  bool LoadInternal();
  const std::array<uint8_t, 256>* XdataChunk(uint32_t base);

  agdihost::Host& host_;
  bool internalValid_ = false;
  std::array<uint8_t, 256> iram_{};
  std::array<uint8_t, 128> sfr_{};
  std::optional<uint32_t> pc_;
  std::map<uint32_t, std::array<uint8_t, 256>> xdata_;
  int reads_ = 0;
  int generation_ = 0;
};

} // namespace probexdap
