// Streams whose length or window the host does not clip: XDATA windows past
// the chip's XRAM, and lengths beyond the memory a command addresses.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "CpuDebugGroup.h"
#include "Handler.h"
#include "SimHost.h"

namespace probesim {
namespace {

using testing::FlashModel;
using testing::SimHost;

struct Rig {
  explicit Rig(std::unique_ptr<DebugGroup> debug = MakeDebugGroup())
      : chip(Options()), handler(chip, Settings(), {}, std::move(debug)), host{handler} {}
  static ChipOptions Options() {
    ChipOptions o;
    o.mcu = FlashModel(); // 256 bytes of XRAM, 16 KiB of code
    return o;
  }
  static ProbeSettings Settings() {
    ProbeSettings s;
    s.version = "KYRAM1.03.03.03.01";
    return s;
  }
  bool Has(const std::string& text) const {
    for (const auto& v : handler.Violations())
      if (v.find(text) != std::string::npos)
        return true;
    return false;
  }
  Chip chip;
  Handler handler;
  SimHost host;
};

std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> d(n);
  for (size_t i = 0; i < n; ++i)
    d[i] = uint8_t(0x21 + i * 5);
  return d;
}

// The driver reads 256-byte chunks of a memory window wherever the user puts
// it: the chunk that straddles the end of XRAM keeps its valid part.
TEST(StreamBounds, XdataWindowPastTheXramAnswersWhatExistsAndReadsTheRestAsFF) {
  Rig rig;
  rig.host.Plain(0xF5, 0x00);
  auto data = Pattern(64);
  // 0xE0-0x11F: 32 bytes of XRAM, 32 beyond it.
  EXPECT_EQ(rig.host.Write(0xF5, 0x14, 0xE0, data), std::vector<uint16_t>{kStatusOk});
  std::vector<uint8_t> expected(64, kUnbackedXdata);
  std::copy_n(data.begin(), 32, expected.begin());
  EXPECT_EQ(rig.host.Read(0xF5, 0x15, 0xE0, 64), expected);
  EXPECT_EQ(std::vector<uint8_t>(rig.chip.Xram().begin() + 0xE0, rig.chip.Xram().end()),
            std::vector<uint8_t>(data.begin(), data.begin() + 32));
  // Wholly past the XRAM: all 0xFF, still answered as done.
  Outcome o = rig.host.Raw(SimHost::Cmd(0xF5, 0x15, 0, 0x8000, 256));
  ASSERT_EQ(o.send.size(), 6u);
  EXPECT_EQ(SimHost::Status(o.send.back()), kStatusOk);
  EXPECT_EQ(rig.host.Read(0xF5, 0x15, 0xFF00, 256), std::vector<uint8_t>(256, 0xFF));
  EXPECT_TRUE(rig.handler.Violations().empty()) << rig.handler.Violations().front();
  // Past the 16-bit XDATA space is a host fault.
  rig.host.Raw(SimHost::Cmd(0xF5, 0x15, 0, 0xFFF0, 0x20));
  EXPECT_TRUE(rig.Has("beyond the 64 KiB XDATA space"));
}

struct Oversized {
  const char* name;
  bool programming; // else debug mode
  uint8_t group, code;
  uint32_t address, length;
};

class OversizedRead : public ::testing::TestWithParam<Oversized> {};

// One command packet asking for more than the memory holds is refused with
// its response alone: nothing of that size is allocated or sent.
TEST_P(OversizedRead, IsRefusedWithTheResponseAlone) {
  const Oversized& c = GetParam();
  Rig rig;
  if (c.programming) {
    rig.host.Enter();
    rig.host.Plain(0xF4, 0x09);
  } else {
    rig.host.Plain(0xF5, 0x00);
  }
  Outcome o = rig.host.Raw(SimHost::Cmd(c.group, c.code, 0, c.address, c.length));
  ASSERT_EQ(o.send.size(), 1u);
  EXPECT_EQ(PayloadAt(o.send[0], probe::off::kType), probe::kResponse);
  EXPECT_EQ(PayloadAt(o.send[0], probe::off::kGroup), probe::EchoOf(c.group));
  EXPECT_EQ(SimHost::Status(o.send[0]), kStatusRefused);
  EXPECT_TRUE(rig.Has("exceeds the"));
}

INSTANTIATE_TEST_SUITE_P(
    StreamBounds, OversizedRead,
    ::testing::Values(Oversized{"CodeAreaAllOnes", true, 0xF4, 0x0A, 0, 0xFFFFFFFF},
                      Oversized{"CodeAreaOneTooMany", true, 0xF4, 0x0A, 0, 16 * 1024 + 1},
                      Oversized{"DebugCodeArea", false, 0xF5, 0x17, 0, 0x80000000},
                      Oversized{"Xdata", false, 0xF5, 0x15, 0, 0x10001},
                      Oversized{"Idata", false, 0xF5, 0x13, 0, 0x101},
                      Oversized{"Sfr", false, 0xF5, 0x0F, 0x80, 0x81}),
    [](const auto& info) { return std::string(info.param.name); });

// A write stream too long for its memory is taken in (the host sends it
// anyway) but not kept, and refused when it ends.
TEST(StreamBounds, OversizedWriteStreamIsCountedNotKeptAndRefused) {
  Rig rig;
  rig.host.Plain(0xF5, 0x00);
  const uint32_t length = 0x10000 + 60;
  Outcome o = rig.host.Raw(SimHost::Cmd(0xF5, 0x14, 0, 0, length));
  EXPECT_TRUE(o.send.empty());
  std::vector<uint8_t> packet(60, 0xA5);
  for (uint32_t sent = 0; sent < length; sent += 60)
    o = rig.host.Raw(MakeWriteData(packet.data(), 60));
  ASSERT_EQ(o.send.size(), 1u);
  EXPECT_EQ(SimHost::Status(o.send[0]), kStatusRefused);
  EXPECT_EQ(rig.chip.Xram(), std::vector<uint8_t>(256, 0)) << "nothing of it was written";
  EXPECT_TRUE(rig.Has("stream of 65596 bytes exceeds the 65536 bytes"));
  // The stream is over: the next command is an ordinary one.
  size_t before = rig.handler.Violations().size();
  EXPECT_EQ(rig.host.Ask(0xF5, 0x07, 4), (std::vector<uint8_t>{0x4B, 0x59, 0x01, 0x01}));
  EXPECT_EQ(rig.handler.Violations().size(), before);
}

// Writing code memory through the debug group while the downloaded program
// runs: the write waits for the core between two instructions (a data race
// otherwise, which the thread sanitizer reports).
TEST(StreamBounds, DebugCodeWriteWhileTheProgramRunsIsSerialisedWithTheCore) {
  Rig rig(std::make_unique<CpuDebugGroup>());
  auto& code = rig.chip.CodeMemory();
  // MOV DPTR,#0100h; CLR A; MOVC A,@A+DPTR; INC 30h; SJMP 0: it reads the
  // code bytes the host rewrites.
  const uint8_t loop[] = {0x90, 0x01, 0x00, 0xE4, 0x93, 0x05, 0x30, 0x80, 0xF7};
  std::copy(std::begin(loop), std::end(loop), code.begin());
  rig.host.Plain(0xF5, 0x00);
  uint16_t word = 0; // run from 0
  rig.host.Raw(SimHost::Cmd(0xF5, 0x06, word));
  auto patch = Pattern(512);
  for (int i = 0; i < 20; ++i) {
    rig.host.Plain(0xF5, 0x1E);
    EXPECT_EQ(rig.host.Write(0xF5, 0x16, 0x100, patch), (std::vector<uint16_t>{0, 0}));
    rig.host.Plain(0xF5, 0x1F);
  }
  bool ran = false;
  for (int i = 0; i < 2000 && !ran; ++i) {
    ran = rig.host.Read(0xF5, 0x13, 0x30, 1) != std::vector<uint8_t>{0};
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(ran);
  rig.host.Plain(0xF5, 0x03); // halt
  EXPECT_TRUE(std::equal(patch.begin(), patch.end(), code.begin() + 0x100));
  rig.host.Leave();
  EXPECT_TRUE(rig.handler.Violations().empty()) << rig.handler.Violations().front();
}

} // namespace
} // namespace probesim
