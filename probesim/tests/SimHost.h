/*
 * Three McuDescription factories give the chip layouts the tests use; the MTP and EEPROM models
 * start from the flash model and change only a few fields. SimHost holds a reference to a Handler.
 * Every request goes through Raw into Handler::OnReport, and the other helpers read statuses,
 * inline replies or read-data bytes from the reports in Outcome::send. Reads and writes are split
 * into chunks of `unit` bytes, and the area helpers wrap them in the begin and end commands from
 * an AreaCommandTable.
 */
#pragma once
// A host for in-process tests: builds packets as the request module does and
// feeds them to a Handler.
#include <algorithm>
#include <cstring>
#include <vector>

#include "Chip.h"
#include "Handler.h"
#include "Packet.h"

namespace probesim::testing {

// Flash layout: 16 KiB of code, a 128-byte option area, 256 bytes of XRAM, 512-byte sections, no
// EEPROM, erased value 0xFF.
inline McuDescription FlashModel() {
  McuDescription m;
  m.CodeType = MemFlash;
  m.OptionType = MemFlash;
  m.DebugID = 0x4B590101;
  m.ProgID = 0x4B590181;
  m.SectionSize = 512;
  m.XramSize = 256;
  m.CodeSize = 16 * 1024;
  m.OptionSize = 128;
  m.EepromSize = 0;
  m.RomDefaultValue = 0xFF;
  return m;
}

inline McuDescription MtpModel() {
  McuDescription m = FlashModel();
  m.CodeType = MemMtp;
  m.OptionType = MemMtp;
  m.CodeSize = 8 * 1024;
  m.OptionSize = 64;
  m.SectionSize = 256;
  return m;
}

// Keeps the flash code area but replaces the option area with 512 bytes of EEPROM.
inline McuDescription EepromModel() {
  McuDescription m = FlashModel();
  m.OptionType = MemNone;
  m.OptionSize = 0;
  m.EepromSize = 512;
  return m;
}

struct SimHost {
  // Referenced, not owned: the Handler must outlive the SimHost.
  Handler& h;
  uint32_t unit = 256;

  Outcome Raw(const Report& r) { return h.OnReport(r.data(), r.size()); }

  // The inline flag is set when inline bytes are given or when flag asks for it with none. More
  // than 48 bytes are cut to the first 48.
  static Report Cmd(uint8_t g, uint8_t c, uint16_t param = 0, uint32_t addr = 0, uint32_t len = 0,
                    std::vector<uint8_t> inl = {}, bool flag = false) {
    Command k;
    k.group = g;
    k.code = c;
    k.parameter = param;
    k.address = addr;
    k.length = len;
    if (flag || !inl.empty()) {
      k.inlineFlag = 1;
      k.inlineCount = uint8_t(std::min<size_t>(inl.size(), 48));
      std::copy_n(inl.begin(), k.inlineCount, k.inlineData.begin());
    }
    return EncodeCommand(k);
  }

  // A plain request: the one response.
  Report Plain(uint8_t g, uint8_t c, std::vector<uint8_t> inl = {}) {
    // When the handler sent nothing, an empty Report is returned, and Status and ReplyOf then read
    // from that.
    Outcome o = Raw(Cmd(g, c, 0, 0, 0, inl));
    return o.send.empty() ? Report{} : o.send.back();
  }
  static uint16_t Status(const Report& r) {
    // The status is two payload bytes, high byte first.
    return uint16_t(PayloadAt(r, probe::off::kStatus) << 8 | PayloadAt(r, probe::off::kStatus + 1));
  }
  // Takes n bytes from the inline-data field whatever count the report carries.
  static std::vector<uint8_t> ReplyOf(const Report& r, size_t n) {
    std::vector<uint8_t> b(n);
    for (size_t i = 0; i < n; ++i)
      b[i] = PayloadAt(r, probe::off::kInlineData + i);
    return b;
  }
  std::vector<uint8_t> Ask(uint8_t g, uint8_t c, size_t n) { return ReplyOf(Plain(g, c), n); }

  // The request module's write stream: chunks of `unit`, data in 60-byte packets.
  // Returns the status of every chunk's response (0xFFFF when none came).
  std::vector<uint16_t> Write(uint8_t g, uint8_t c, uint32_t addr, const std::vector<uint8_t>& d) {
    std::vector<uint16_t> statuses;
    // For example, 600 bytes with unit 256 go as chunks of 256, 256 and 88. A 256-byte chunk is
    // sent as one command and then four 60-byte packets and one of 16. Only the outcome of the
    // chunk's last data packet is kept for its status.
    for (size_t at = 0; at < d.size(); at += unit) {
      size_t len = std::min<size_t>(unit, d.size() - at);
      Outcome o = Raw(Cmd(g, c, 0, addr + uint32_t(at), uint32_t(len)));
      for (size_t p = 0; p < len; p += 60) {
        size_t n = std::min<size_t>(60, len - p);
        o = Raw(MakeWriteData(d.data() + at + p, n));
      }
      statuses.push_back(o.send.empty() ? 0xFFFF : Status(o.send.back()));
    }
    return statuses;
  }
  std::vector<uint8_t> Read(uint8_t g, uint8_t c, uint32_t addr, uint32_t len) {
    std::vector<uint8_t> out;
    for (uint32_t at = 0; at < len; at += unit) {
      uint32_t n = std::min(unit, len - at);
      Outcome o = Raw(Cmd(g, c, 0, addr + at, n));
      // Response reports are skipped; only kReadData reports add bytes, as many as their
      // kDataCount says.
      for (const Report& r : o.send)
        if (PayloadAt(r, probe::off::kType) == probe::kReadData)
          for (size_t i = 0; i < PayloadAt(r, probe::off::kDataCount); ++i)
            out.push_back(PayloadAt(r, probe::off::kData + i));
    }
    return out;
  }
  // Begin, stream, end of an area, as the programming port sends them.
  void WriteArea(const probe::AreaCommandTable& t, uint32_t addr, const std::vector<uint8_t>& d) {
    // The statuses of the begin, stream and end steps are all dropped.
    Plain(t.progGroup, t.writeBegin);
    Write(t.progGroup, t.writeData, addr, d);
    Plain(t.progGroup, t.writeEnd);
  }
  std::vector<uint8_t> ReadArea(const probe::AreaCommandTable& t, uint32_t addr, uint32_t len) {
    Plain(t.progGroup, t.readBegin);
    auto d = Read(t.progGroup, t.readData, addr, len);
    Plain(t.progGroup, t.readEnd);
    return d;
  }
  void Enter() { Plain(0xF4, 0x00); }
  void Leave() { Plain(0xF4, 0x01); }
};

} // namespace probesim::testing
