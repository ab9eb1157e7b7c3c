// Feeds arbitrary reports to probexsim's packet handler, in process, with the
// 8051 core behind group 0xF5. Every answer must be a well-formed report:
// report ID 0, a type the probe sends, the group echo of the request it
// answers, a data count of 1 to 60 with zeros behind it; and no input may make
// the probe answer with more data than the largest memory it has.
//
// The input is cut into 65-byte reports (byte 0 the report ID); a shorter
// tail is sent as it is, as a report of the wrong size.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Chip.h"
#include "CpuDebugGroup.h"
#include "Handler.h"
#include "Packet.h"

namespace {

using namespace probesim;

McuDescription Model() {
  McuDescription m;
  m.CodeType = MemFlash;
  m.OptionType = MemFlash;
  m.DebugID = 0x4B590101;
  m.ProgID = 0x4B590181;
  m.BpNum = 4;
  m.SectionSize = 512;
  m.XramSize = 256;
  m.CodeSize = 16 * 1024;
  m.OptionSize = 128;
  m.EepromSize = 512;
  m.RomDefaultValue = 0xFF;
  return m;
}

void Check(bool ok) {
  if (!ok)
    std::abort();
}

// The most data one request can ask for: the 64 KiB XDATA space.
constexpr size_t kMaxDataPackets = (0x10000 + probe::kMaxDataBytes - 1) / probe::kMaxDataBytes;

void CheckAnswer(const Outcome& o, uint8_t requestGroup) {
  Check(o.send.size() <= kMaxDataPackets + 1);
  for (const Report& r : o.send) {
    Check(r.size() == probe::kReportSize);
    Check(r[0] == 0);
    Check(PayloadAt(r, 0) == 0);
    uint8_t type = PayloadAt(r, probe::off::kType);
    Check(type == probe::kResponse || type == probe::kReadData || type == probe::kResetPacket);
    if (type == probe::kResponse)
      Check(PayloadAt(r, probe::off::kGroup) == probe::EchoOf(requestGroup));
    if (type == probe::kReadData) {
      uint8_t n = PayloadAt(r, probe::off::kDataCount);
      Check(n >= 1 && n <= probe::kMaxDataBytes);
      for (size_t i = n; i < probe::kMaxDataBytes; ++i)
        Check(PayloadAt(r, probe::off::kData + i) == 0);
    }
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ChipOptions options;
  options.mcu = Model();
  Chip chip(options);
  ProbeSettings settings;
  settings.version = "KYRAM1.03.03.03.01";
  settings.softReset = SoftResetMode::Answer;
  Handler handler(chip, settings, {}, std::make_unique<CpuDebugGroup>(12e6));
  uint8_t requestGroup = 0;
  while (size > 0) {
    size_t n = size < probe::kReportSize ? size : probe::kReportSize;
    if (n == probe::kReportSize && data[1 + probe::off::kType] == probe::kCommand)
      requestGroup = data[1 + probe::off::kGroup];
    Outcome o = handler.OnReport(data, n);
    CheckAnswer(o, requestGroup);
    data += n;
    size -= n;
  }
  return 0;
}
