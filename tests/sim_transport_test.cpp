// The virtual probe through the real transport: the staged Hidwire and
// Packwright talk to a running probexsim, as every whole-stack test does.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <vector>

#include "LLDevice.h"
#include "ProbeProtocol.h"
#include "Request.h"
#include "StagePaths.h"
#include "StagedLink.h"
#include "VirtualProbe.h"
#include "platform/Module.h"

namespace {

using testsupport::VirtualProbe;

// The staged transport and request libraries, bound as Progapi binds them.
class Stack : public testsupport::StagedLink {
public:
  // Programming-port style helpers.
  bool Cmd(uint8_t g, uint8_t c) { return req->WriteCmd(g, c); }
  // The three steps short-circuit, so a refused begin sends neither the data nor the end command.
  bool WriteArea(const probe::AreaCommandTable& t, uint32_t addr, const std::vector<uint8_t>& d) {
    return req->WriteCmd(t.progGroup, t.writeBegin) &&
           req->WriteStream(t.progGroup, t.writeData, d.data(), addr, uint32_t(d.size())) &&
           req->WriteCmd(t.progGroup, t.writeEnd);
  }
  // Prefilled with 0xEE so that unwritten bytes cannot pass for erased 0xFF. Any failed step
  // returns an empty vector, which the tests treat as the failure sign.
  std::vector<uint8_t> ReadArea(const probe::AreaCommandTable& t, uint32_t addr, uint32_t len) {
    std::vector<uint8_t> d(len, 0xEE);
    bool ok = req->WriteCmd(t.progGroup, t.readBegin) &&
              req->ReadStream(t.progGroup, t.readData, d.data(), addr, len) &&
              req->WriteCmd(t.progGroup, t.readEnd);
    if (!ok)
      d.clear();
    return d;
  }
  bool ErasePage(uint32_t page) {
    // Packs the value low byte first: 0x600 becomes 00 06 00 00.
    uint8_t le[4] = {uint8_t(page), uint8_t(page >> 8), uint8_t(page >> 16), uint8_t(page >> 24)};
    return req->WriteCmd_bytes(0xF4, probe::kCodeArea.erasePage, le, 4);
  }
};

VirtualProbe::Options Model(const std::string& mcu, std::vector<std::string> extra = {}) {
  VirtualProbe::Options o;
  o.mcu = mcu;
  o.extraArgs = std::move(extra);
  return o;
}

// Byte i is seed + 13·i + i/256, modulo 256. Because 13 is odd, the values within one 256-byte
// chunk are all distinct. The i>>8 term shifts each next chunk by one (i = 256 gives seed + 1), so
// a chunk landing at the wrong offset fails the comparison.
std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
  std::vector<uint8_t> d(n);
  for (size_t i = 0; i < n; ++i)
    d[i] = uint8_t(seed + i * 13 + (i >> 8));
  return d;
}

// Uses ASSERT, so a probe that did not start or a device that will not open ends the test early.
// It also declares the named Stack in the caller's scope.
#define START(probe, stack)                                                                        \
  ASSERT_TRUE(probe.Started()) << probe.Log();                                                     \
  Stack stack;                                                                                     \
  ASSERT_TRUE(stack.Ready());                                                                      \
  ASSERT_TRUE(stack.Open()) << "device error " << stack.dev->GetlastError()

// `table` supplies the area's command codes. `address` and `length` give the byte range written
// and read back.
struct AreaCase {
  const char* name;
  const char* mcu;
  probe::AreaCommandTable table;
  uint32_t address, length;
};
class SimAreas : public ::testing::TestWithParam<AreaCase> {};

// Erase, program, read back and verify each area of the shipped models.
TEST_P(SimAreas, EraseProgramReadBack) {
  const auto& c = GetParam();
  VirtualProbe probe(Model(c.mcu));
  START(probe, s);
  // 0x00 opens the programming session and 0x01 closes it; the lock tests rely on this pair to
  // make a new state take effect.
  ASSERT_TRUE(s.Cmd(0xF4, 0x00));
  ASSERT_TRUE(s.Cmd(0xF4, c.table.eraseAll));
  auto data = Pattern(c.length, 0x21);
  ASSERT_TRUE(s.WriteArea(c.table, c.address, data));
  EXPECT_EQ(s.ReadArea(c.table, c.address, c.length), data);
  // Bytes around the written range stay erased.
  auto before = s.ReadArea(c.table, 0, c.address + c.length + 4);
  ASSERT_EQ(before.size(), c.address + c.length + 4);
  for (uint32_t a = 0; a < c.address; ++a)
    ASSERT_EQ(before[a], 0xFF) << a;
  // Only the last of the four trailing bytes is checked after the range.
  EXPECT_EQ(before.back(), 0xFF);
  ASSERT_TRUE(s.Cmd(0xF4, 0x01));
  // Stop returning 0 means the probe logged no protocol fault. Strict-mode faults give 3
  // elsewhere.
  EXPECT_EQ(probe.Stop(), 0) << probe.Log();
}

INSTANTIATE_TEST_SUITE_P(
    Sim, SimAreas,
    ::testing::Values(AreaCase{"FlashCode", "KYRAM1", probe::kCodeArea, 0x0100, 1000},
                      AreaCase{"FlashInfo", "KYRAM1", probe::kOptionArea, 4, 100},
                      AreaCase{"FlashInfoSecondTable", "KYRAM1", probe::kOptionArea2, 0, 60},
                      AreaCase{"Eeprom", "KYRAM2", probe::kEepromArea, 16, 300},
                      AreaCase{"MtpCode", "KYRAM3", probe::kCodeArea, 0x1000, 0x800}),
    [](const auto& info) { return std::string(info.param.name); });

// Each address erases its whole 512-byte page. 0x200 clears 0x200–0x3FF and 0x600 clears
// 0x600–0x7FF, while 0–0x1FF and 0x400–0x5FF keep their 0x00.
TEST(Sim, PageEraseErasesTheAddressedPages) {
  VirtualProbe probe(Model("KYRAM1")); // 512-byte pages
  START(probe, s);
  ASSERT_TRUE(s.Cmd(0xF4, 0x00));
  ASSERT_TRUE(s.WriteArea(probe::kCodeArea, 0, std::vector<uint8_t>(0x800, 0x00)));
  ASSERT_TRUE(s.ErasePage(0x200));
  ASSERT_TRUE(s.ErasePage(0x600));
  auto back = s.ReadArea(probe::kCodeArea, 0, 0x800);
  ASSERT_EQ(back.size(), 0x800u);
  for (uint32_t a = 0; a < 0x800; ++a) {
    bool erased = (a >= 0x200 && a < 0x400) || a >= 0x600;
    ASSERT_EQ(back[a], erased ? 0xFF : 0x00) << "address " << a;
  }
  s.Cmd(0xF4, 0x01);
  EXPECT_EQ(probe.Stop(), 0) << probe.Log();
}

// Programming can only clear bits, so a second write over unerased code leaves the AND of both
// patterns. After 0x03 erases everything, the same write reads back exactly.
TEST(Sim, ProgrammingOverOldCodeWithoutEraseFailsVerify) {
  VirtualProbe probe(Model("KYRAM1"));
  START(probe, s);
  ASSERT_TRUE(s.Cmd(0xF4, 0x00));
  auto first = Pattern(256, 0x0F), second = Pattern(256, 0xA0);
  ASSERT_TRUE(s.WriteArea(probe::kCodeArea, 0, first));
  ASSERT_TRUE(s.WriteArea(probe::kCodeArea, 0, second));
  auto back = s.ReadArea(probe::kCodeArea, 0, 256);
  EXPECT_NE(back, second) << "verify must fail";
  for (size_t i = 0; i < 256; ++i)
    ASSERT_EQ(back[i], first[i] & second[i]);
  ASSERT_TRUE(s.Cmd(0xF4, 0x03));
  ASSERT_TRUE(s.WriteArea(probe::kCodeArea, 0, second));
  EXPECT_EQ(s.ReadArea(probe::kCodeArea, 0, 256), second);
  s.Cmd(0xF4, 0x01);
  EXPECT_EQ(probe.Stop(), 0) << probe.Log();
}

// Byte 0 of the 0x30 answer is the lock flag. Locking with 0x31 shows only after leaving and
// re-entering, and locked code reads as 0x00. Erasing everything clears both the lock and the code
// (0xFF).
TEST(Sim, FlashLockAndUnlockByErase) {
  VirtualProbe probe(Model("KYRAM1"));
  START(probe, s);
  ASSERT_TRUE(s.Cmd(0xF4, 0x00));
  ASSERT_TRUE(s.WriteArea(probe::kCodeArea, 0, {1, 2, 3, 4}));
  EXPECT_EQ(s.Ask(0xF4, 0x30, 4), (std::vector<uint8_t>{0, 0, 0, 0}));
  ASSERT_TRUE(s.Cmd(0xF4, 0x31));
  ASSERT_TRUE(s.Cmd(0xF4, 0x01));
  ASSERT_TRUE(s.Cmd(0xF4, 0x00));
  EXPECT_EQ(s.Ask(0xF4, 0x30, 4)[0], 1);
  EXPECT_EQ(s.ReadArea(probe::kCodeArea, 0, 4), std::vector<uint8_t>(4, 0x00));
  ASSERT_TRUE(s.Cmd(0xF4, 0x03)); // the unlock: erase the whole code memory
  EXPECT_EQ(s.Ask(0xF4, 0x30, 4)[0], 0);
  EXPECT_EQ(s.ReadArea(probe::kCodeArea, 0, 4), std::vector<uint8_t>(4, 0xFF));
  s.Cmd(0xF4, 0x01);
  EXPECT_EQ(probe.Stop(), 0) << probe.Log();
}

// The MTP sequence of the programming port: the lock-state answer names the
// lock bit; programming the whole area with that bit set unlocks the chip at
// the next entry into programming mode.
TEST(Sim, MtpLockAndUnlockByProgrammingTheLockBit) {
  VirtualProbe probe(Model("KYRAM3", {"--locked"}));
  START(probe, s);
  ASSERT_TRUE(s.Cmd(0xF4, 0x00));
  auto state = s.Ask(0xF4, 0x30, 4);
  ASSERT_EQ(state.size(), 4u);
  EXPECT_EQ(state, (std::vector<uint8_t>{1, 7, 0xFF, 0x1F})) << "last byte of 8 KiB, bit 7";
  // The image is all 0xFF, so the lock byte at the end of the 8 KiB has its lock bit set. Only
  // byte 0 is changed, to prove the data was written.
  std::vector<uint8_t> image(8192, 0xFF);
  image[0] = 0x75;
  ASSERT_TRUE(s.WriteArea(probe::kCodeArea, 0, image));
  ASSERT_TRUE(s.Cmd(0xF4, 0x01));
  ASSERT_TRUE(s.Cmd(0xF4, 0x00));
  EXPECT_EQ(s.Ask(0xF4, 0x30, 4)[0], 0);
  EXPECT_EQ(s.ReadArea(probe::kCodeArea, 0, 2), (std::vector<uint8_t>{0x75, 0xFF}));
  ASSERT_TRUE(s.Cmd(0xF4, 0x31)); // relock
  ASSERT_TRUE(s.Cmd(0xF4, 0x01));
  ASSERT_TRUE(s.Cmd(0xF4, 0x00));
  EXPECT_EQ(s.Ask(0xF4, 0x30, 4)[0], 1);
  s.Cmd(0xF4, 0x01);
  EXPECT_EQ(probe.Stop(), 0) << probe.Log();
}

// A lock byte the chip does not have could never hold the lock.
TEST(Sim, MtpLockByteOutsideTheCodeMemoryIsRefusedAtStart) {
  // The 2000 here is refused as outside 8192 bytes, so it is taken as 0x2000, the first address
  // past the 8 KiB.
  VirtualProbe probe(Model("KYRAM3", {"--locked", "--lock-byte", "2000"}));
  EXPECT_FALSE(probe.Started());
  EXPECT_NE(probe.Log().find("outside the 8192 bytes of code memory"), std::string::npos)
      << probe.Log();
}

TEST(Sim, InformationBlockFollowsTheSupply) {
  // Two supply values are listed; the first is reported until the two 0xF3 commands below switch
  // to the second.
  VirtualProbe probe(Model("KYRAM2", {"--wait-time", "1500", "--supply-mv", "3310,4990"}));
  START(probe, s);
  auto info = s.Ask(0xF3, 0x00, 38);
  ASSERT_EQ(info.size(), 38u);
  // Bytes 2–3 hold the wait time low byte first. Bytes 4 onward hold the NUL-terminated version
  // text, and bytes 36–37 hold the supply in millivolts.
  EXPECT_EQ(info[2] | info[3] << 8, 1500);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&info[4])), "KYRAM2.03.03.03.01");
  EXPECT_EQ(info[36] | info[37] << 8, 3310);
  uint8_t five = 1;
  ASSERT_TRUE(s.req->WriteCmd_bytes(0xF3, 0x02, &five, 1));
  uint8_t low = 1;
  ASSERT_TRUE(s.req->WriteCmd_bytes(0xF3, 0x04, &low, 1));
  info = s.Ask(0xF3, 0x00, 38);
  EXPECT_EQ(info[36] | info[37] << 8, 4990);
  EXPECT_TRUE(s.Cmd(0xF3, 0x03)); // reset and run
  EXPECT_EQ(probe.Stop(), 0) << probe.Log();
}

// The version text tells the driver which probe generation serves the model.
TEST(Sim, DefaultVersionNamesTheGenerationThatServesTheModel) {
  // Each model gets its own probe process, and both are checked against their expected default
  // version text.
  for (const auto& [model, version] :
       {std::pair{"KYRAM3", "KYRAM3.03.03.03.01"}, std::pair{"KYRAV2A", "KYRAV2A.01.02.01"}}) {
    VirtualProbe probe(Model(model));
    START(probe, s);
    auto info = s.Ask(0xF3, 0x00, 38);
    ASSERT_EQ(info.size(), 38u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&info[4])), version);
    EXPECT_EQ(probe.Stop(), 0) << probe.Log();
  }
}

// The first session writes code at 0x4000, writes EEPROM bytes and locks the chip. The second
// session, on the same state file, finds the lock and the EEPROM intact. Its full erase then shows
// that the code is gone only after the unlock.
TEST(Sim, ChipPersistsAcrossRuns) {
  std::string dir = testsupport::MakeTempDir("simpersist");
  std::string state = testsupport::Join(dir, "chip.state");
  auto data = Pattern(700, 0x33);
  {
    auto o = Model("KYRAM2");
    o.stateFile = state;
    VirtualProbe probe(o);
    START(probe, s);
    ASSERT_TRUE(s.Cmd(0xF4, 0x00));
    ASSERT_TRUE(s.WriteArea(probe::kCodeArea, 0x4000, data));
    ASSERT_TRUE(s.WriteArea(probe::kEepromArea, 0, {9, 8, 7}));
    ASSERT_TRUE(s.Cmd(0xF4, 0x31));
    s.Cmd(0xF4, 0x01);
    EXPECT_EQ(probe.Stop(), 0) << probe.Log();
  }
  auto o = Model("KYRAM2");
  o.stateFile = state;
  VirtualProbe probe(o);
  START(probe, s);
  ASSERT_TRUE(s.Cmd(0xF4, 0x00));
  EXPECT_EQ(s.Ask(0xF4, 0x30, 4)[0], 1) << "protection persists";
  EXPECT_EQ(s.ReadArea(probe::kEepromArea, 0, 3), (std::vector<uint8_t>{9, 8, 7}));
  ASSERT_TRUE(s.Cmd(0xF4, 0x03)); // erase unlocks: now the old code must be gone
  EXPECT_EQ(s.ReadArea(probe::kCodeArea, 0x4000, 4), std::vector<uint8_t>(4, 0xFF));
  s.Cmd(0xF4, 0x01);
  EXPECT_EQ(probe.Stop(), 0) << probe.Log();
  // The state file lives in this directory, so removing it keeps later runs from inheriting the
  // chip.
  std::filesystem::remove_all(dir);
}

TEST(Sim, CodePersistsAcrossRuns) {
  std::string dir = testsupport::MakeTempDir("simpersist2");
  std::string state = testsupport::Join(dir, "chip.state");
  auto data = Pattern(300, 0x44);
  // Run 0 writes the code; run 1 starts a new probe on the same state file and must read it back
  // unchanged.
  for (int run = 0; run < 2; ++run) {
    auto o = Model("KYRAM1");
    o.stateFile = state;
    VirtualProbe probe(o);
    START(probe, s);
    ASSERT_TRUE(s.Cmd(0xF4, 0x00));
    if (run == 0)
      ASSERT_TRUE(s.WriteArea(probe::kCodeArea, 0x80, data));
    else
      EXPECT_EQ(s.ReadArea(probe::kCodeArea, 0x80, 300), data);
    s.Cmd(0xF4, 0x01);
    EXPECT_EQ(probe.Stop(), 0) << probe.Log();
  }
  std::filesystem::remove_all(dir);
}

// Faults and the error codes the host sees for them.
TEST(SimFaults, TimeoutIsMinusTwoOnTheDeviceAndMinusFifteenAfterTheReset) {
  // The two fault specs leave both the raw packet below and the later 0xF4/0x02 request
  // unanswered.
  VirtualProbe probe(Model("KYRAM1", {"--fault", "timeout=1", "--fault", "timeout=F4:02"}));
  START(probe, s);
  // 300 ms bounds the raw read so the expected timeout comes quickly.
  s.dev->SetMaxReadWaitTime(300);
  // Builds a raw 64-byte packet with 1 at byte 1, the group at byte 2 and the command at byte 3.
  auto cmd = [](uint8_t g, uint8_t c) {
    std::vector<uint8_t> p(64, 0);
    p[1] = 1;
    p[2] = g;
    p[3] = c;
    return p;
  };
  // The device alone: the answer does not come.
  auto p = cmd(0xF3, 0x00);
  ASSERT_TRUE(s.dev->Send(p.data(), 64));
  uint8_t in[64];
  EXPECT_FALSE(s.dev->Read(in, 64));
  EXPECT_EQ(s.dev->GetlastError(), LlReadTimeout);
  // The raw exchange was left without its answer. ResetRequest brings host and probe back in step
  // before the request module is used.
  ASSERT_TRUE(s.req->ResetRequest()); // both sides back in step
  // Through the request module.
  s.req->SetRequestWaitTime(300);
  ASSERT_TRUE(s.Cmd(0xF4, 0x00));
  // The request module gets no answer in time, resets the link itself and reports RequestReset.
  // The repeat then gets the chip identifier.
  EXPECT_TRUE(s.Ask(0xF4, 0x02, 4).empty());
  EXPECT_EQ(s.req->GetLastError(), RequestReset);
  EXPECT_EQ(s.Ask(0xF4, 0x02, 4), (std::vector<uint8_t>{0x4B, 0x59, 0x01, 0x81}));
  s.Cmd(0xF4, 0x01);
  EXPECT_EQ(probe.Stop(), 0) << probe.Log();
}

TEST(SimFaults, SlowAnswerTimesOutAndIsDropped) {
  // A 900 ms delay exceeds the 300 ms request wait, so the first answer is dropped. With 2000 ms
  // the repeated request is answered.
  VirtualProbe probe(Model("KYRAM1", {"--fault", "slow=F4:02", "--slow-delay", "900"}));
  START(probe, s);
  s.req->SetRequestWaitTime(300);
  ASSERT_TRUE(s.Cmd(0xF4, 0x00));
  EXPECT_TRUE(s.Ask(0xF4, 0x02, 4).empty());
  EXPECT_EQ(s.req->GetLastError(), RequestReset);
  s.req->SetRequestWaitTime(2000);
  EXPECT_EQ(s.Ask(0xF4, 0x02, 4), (std::vector<uint8_t>{0x4B, 0x59, 0x01, 0x81}));
  s.Cmd(0xF4, 0x01);
  EXPECT_EQ(probe.Stop(), 0) << probe.Log();
}

TEST(SimFaults, ReportIdIsMinusThree) {
  // The probe answers with a wrong report ID. Alone this gives LlBadReportId, and through the
  // request module it gives RequestReset.
  VirtualProbe probe(Model("KYRAM1", {"--fault", "report-id=1", "--fault", "report-id=F4:02"}));
  START(probe, s);
  std::vector<uint8_t> p(64, 0);
  p[1] = 1;
  p[2] = 0xF3;
  ASSERT_TRUE(s.dev->Send(p.data(), 64));
  uint8_t in[64];
  EXPECT_FALSE(s.dev->Read(in, 64));
  EXPECT_EQ(s.dev->GetlastError(), LlBadReportId);
  ASSERT_TRUE(s.req->ResetRequest());
  ASSERT_TRUE(s.Cmd(0xF4, 0x00));
  EXPECT_TRUE(s.Ask(0xF4, 0x02, 4).empty());
  EXPECT_EQ(s.req->GetLastError(), RequestReset);
  EXPECT_EQ(s.Ask(0xF4, 0x02, 4).size(), 4u);
  s.Cmd(0xF4, 0x01);
  EXPECT_EQ(probe.Stop(), 0) << probe.Log();
}

TEST(SimFaults, WrongEchoFailsWithoutReset) {
  // Only the 0xF4/0x0A exchange gets a wrong echo. The read fails while the device layer reports
  // no error, so no reset happens.
  VirtualProbe probe(Model("KYRAM1", {"--fault", "wrong-echo=F4:0A"}));
  START(probe, s);
  ASSERT_TRUE(s.Cmd(0xF4, 0x00));
  EXPECT_TRUE(s.ReadArea(probe::kCodeArea, 0, 100).empty());
  EXPECT_EQ(s.req->GetLastError(), LlOk) << "no reset, the device read fine";
  // 0xF4/0x0B is sent before the next ReadArea, which then returns the erased 0xFF bytes.
  ASSERT_TRUE(s.Cmd(0xF4, 0x0B));
  EXPECT_EQ(s.ReadArea(probe::kCodeArea, 0, 100), std::vector<uint8_t>(100, 0xFF));
  s.Cmd(0xF4, 0x01);
  EXPECT_EQ(probe.Stop(), 0) << probe.Log();
}

TEST(SimFaults, UnpluggedProbeFailsTheRequestAndComesBack) {
  VirtualProbe probe(Model("KYRAM1", {"--fault", "unplug=F4:02"}));
  START(probe, s);
  s.req->SetRequestWaitTime(500);
  ASSERT_TRUE(s.Cmd(0xF4, 0x00));
  EXPECT_TRUE(s.Ask(0xF4, 0x02, 4).empty());
  EXPECT_NE(s.dev->GetlastError(), LlOk);
  // Closing and reopening stands in for re-plugging the probe, and the identifier request then
  // succeeds.
  s.dev->CloseLLDevice();
  ASSERT_TRUE(s.Open()) << "plugged in again";
  ASSERT_TRUE(s.Cmd(0xF4, 0x00));
  EXPECT_EQ(s.Ask(0xF4, 0x02, 4).size(), 4u);
  s.Cmd(0xF4, 0x01);
  EXPECT_EQ(probe.Stop(), 0) << probe.Log();
}

// `fault` is passed to --fault, and `id` is the four identifier bytes the chip must then report.
struct ChipFaultCase {
  const char* name;
  const char* fault;
  std::vector<uint8_t> id;
};
class SimChipIds : public ::testing::TestWithParam<ChipFaultCase> {};

TEST_P(SimChipIds, ChipReportsTheIdentifier) {
  VirtualProbe probe(Model("KYRAM1", {"--fault", GetParam().fault}));
  START(probe, s);
  ASSERT_TRUE(s.Cmd(0xF4, 0x00));
  EXPECT_EQ(s.Ask(0xF4, 0x02, 4), GetParam().id);
  s.Cmd(0xF4, 0x01);
  EXPECT_EQ(probe.Stop(), 0) << probe.Log();
}

INSTANTIATE_TEST_SUITE_P(SimFaults, SimChipIds,
                         ::testing::Values(ChipFaultCase{"Zero", "id-zero", {0, 0, 0, 0}},
                                           ChipFaultCase{
                                               "Ones", "id-ones", {0xFF, 0xFF, 0xFF, 0xFF}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SimFaults, ChipThatStaysLockedAfterTheUnlock) {
  // With stuck-lock, a full erase and a re-entry still find the lock flag at 1.
  VirtualProbe probe(Model("KYRAM1", {"--fault", "locked", "--fault", "stuck-lock"}));
  START(probe, s);
  ASSERT_TRUE(s.Cmd(0xF4, 0x00));
  EXPECT_EQ(s.Ask(0xF4, 0x30, 4)[0], 1);
  ASSERT_TRUE(s.Cmd(0xF4, 0x03));
  ASSERT_TRUE(s.Cmd(0xF4, 0x01));
  ASSERT_TRUE(s.Cmd(0xF4, 0x00));
  EXPECT_EQ(s.Ask(0xF4, 0x30, 4)[0], 1);
  s.Cmd(0xF4, 0x01);
  EXPECT_EQ(probe.Stop(), 0) << probe.Log();
}

TEST(SimFaults, CorruptByteMakesVerifyFailAtThatAddress) {
  // The value is taken as hex: address 0x123 reads back with its lowest bit flipped, and every
  // other byte matches.
  VirtualProbe probe(Model("KYRAM1", {"--fault", "corrupt=123"}));
  START(probe, s);
  ASSERT_TRUE(s.Cmd(0xF4, 0x00));
  auto data = Pattern(0x200, 0x10);
  ASSERT_TRUE(s.WriteArea(probe::kCodeArea, 0, data));
  auto back = s.ReadArea(probe::kCodeArea, 0, 0x200);
  ASSERT_EQ(back.size(), data.size());
  for (size_t a = 0; a < data.size(); ++a)
    ASSERT_EQ(back[a], a == 0x123 ? (data[a] ^ 1) : data[a]) << a;
  s.Cmd(0xF4, 0x01);
  EXPECT_EQ(probe.Stop(), 0) << probe.Log();
}

TEST(SimSoftReset, BootkickProbeDoesNotAnswerAndComesBackAsBootLoader) {
  // In bootkick mode the soft reset (0xF3/0x01) gets no answer. After reopening, the version text
  // begins with "Bootkick".
  VirtualProbe probe(Model("KYRAM1", {"--soft-reset", "bootkick"}));
  START(probe, s);
  s.req->SetRequestWaitTime(500);
  EXPECT_FALSE(s.Cmd(0xF3, 0x01));
  s.dev->CloseLLDevice();
  ASSERT_TRUE(s.Open());
  auto info = s.Ask(0xF3, 0x00, 38);
  ASSERT_EQ(info.size(), 38u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&info[4])).rfind("Bootkick", 0), 0u);
  EXPECT_EQ(probe.Stop(), 0) << probe.Log();
}

TEST(SimSoftReset, Pid1ProbeReappearsWithProductIdOne) {
  VirtualProbe probe(Model("KYRAV2A", {"--soft-reset", "pid1"}));
  START(probe, s);
  s.req->SetRequestWaitTime(500);
  EXPECT_FALSE(s.Cmd(0xF3, 0x01));
  s.dev->CloseLLDevice();
  // Polls for up to 5 seconds, since the probe needs time to reappear under the boot product ID.
  // After that, the normal product ID must no longer open.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  bool open1 = false;
  while (!open1 && std::chrono::steady_clock::now() < deadline)
    open1 = s.Open(kProbexBootProductId);
  EXPECT_TRUE(open1);
  s.dev->CloseLLDevice();
  EXPECT_FALSE(s.Open(kProbexProductId));
  EXPECT_EQ(probe.Stop(), 0) << probe.Log();
}

TEST(SimSoftReset, AnsweringProbeKeepsItsFirmware) {
  // In answer mode the soft reset is acknowledged and the probe keeps its normal version text.
  VirtualProbe probe(Model("KYRAM1", {"--soft-reset", "answer"}));
  START(probe, s);
  EXPECT_TRUE(s.Cmd(0xF3, 0x01));
  auto info = s.Ask(0xF3, 0x00, 38);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&info[4])), "KYRAM1.03.03.03.01");
  EXPECT_EQ(probe.Stop(), 0) << probe.Log();
}

// Strict mode turns a host bug into a failing exit status; without it the
// same run ends with 0.
TEST(SimStrict, MalformedSequenceIsRejected) {
  // Both modes log the missing begin command; only strict mode turns it into exit status 3.
  for (bool strict : {true, false}) {
    auto o = Model("KYRAM1");
    o.strict = strict;
    VirtualProbe probe(o);
    START(probe, s);
    ASSERT_TRUE(s.Cmd(0xF4, 0x00));
    uint8_t d[4] = {1, 2, 3, 4};
    // A write stream without its begin command.
    s.req->WriteStream(0xF4, probe::kCodeArea.writeData, d, 0, 4);
    s.Cmd(0xF4, 0x01);
    EXPECT_EQ(probe.Stop(), strict ? 3 : 0) << probe.Log();
    EXPECT_NE(probe.Log().find("without its begin command"), std::string::npos);
  }
}

TEST(SimTiming, UsbTimingCostsOneMillisecondPerReport) {
  VirtualProbe probe(Model("KYRAM1", {"--usb-timing"}));
  START(probe, s);
  ASSERT_TRUE(s.Cmd(0xF4, 0x00));
  auto start = std::chrono::steady_clock::now();
  // 16 chunks of 256 bytes, 7 reports each, and the begin and end commands.
  ASSERT_TRUE(s.WriteArea(probe::kCodeArea, 0, Pattern(4096, 1)));
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                  start)
                .count();
  // The count is 16 × 7 + 4 = 116 reports at one millisecond each, with 2 ms allowed for timer
  // granularity.
  EXPECT_GE(ms, 16 * 7 + 4 - 2);
  s.Cmd(0xF4, 0x01);
  EXPECT_EQ(probe.Stop(), 0) << probe.Log();
}

} // namespace
