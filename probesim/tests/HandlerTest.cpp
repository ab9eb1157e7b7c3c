/*
 * Drives Handler through SimHost, a host that builds command reports and reads back the answers,
 * to check the probe protocol end to end. It covers programming, reading and verifying each area,
 * the chunking of read streams, erase and lock commands, the info block, soft reset modes, the
 * debug group, fault triggers and the persist hook. Every test builds a Rig, in which a Chip, the
 * Handler serving it and the SimHost talking to it are made in that order. Most tests then require
 * the handler's list of protocol violations to stay empty; the Violations suite requires it to
 * hold a given text. In the tests, group 0xF3 carries the info block, soft reset and supply
 * selection, 0xF4 programming, and 0xF5 debug.
 */
#include <gtest/gtest.h>

#include <functional>

#include "Handler.h"
#include "SimHost.h"

namespace probesim {
namespace {

using testing::EepromModel;
using testing::FlashModel;
using testing::MtpModel;
using testing::SimHost;

// Members are built in their declared order: chip, then handler, which takes the chip, then host,
// which is built from handler. Reordering the fields would hand each one an object that does not
// exist yet.
struct Rig {
  explicit Rig(McuDescription mcu, std::vector<FaultTrigger> faults = {},
               ProbeSettings settings = Defaults())
      : chip(Options(mcu)), handler(chip, settings, std::move(faults)), host{handler} {}
  static ChipOptions Options(McuDescription mcu) {
    ChipOptions o;
    o.mcu = mcu;
    return o;
  }
  // The settings every Rig uses unless a test passes its own; the info block test expects this
  // version text back unchanged.
  static ProbeSettings Defaults() {
    ProbeSettings s;
    s.version = "KYRAM1.03.03.03.01";
    return s;
  }
  Chip chip;
  Handler handler;
  SimHost host;
  // The protocol violations the handler has recorded so far.
  const std::vector<std::string>& V() const { return handler.Violations(); }
};

// Gives bytes seed, seed+7, seed+14 and so on, wrapping in 8 bits, so neighbouring bytes differ
// and a dropped or shifted byte shows up; Pattern(3, 1) is {1, 8, 15}.
std::vector<uint8_t> Pattern(size_t n, uint8_t seed = 1) {
  std::vector<uint8_t> d(n);
  for (size_t i = 0; i < n; ++i)
    d[i] = uint8_t(seed + i * 7);
  return d;
}

TEST(Handler, ProgramReadBackAndVerifyEachAreaWithoutViolations) {
  struct Case {
    McuDescription mcu;
    probe::AreaCommandTable table;
    uint32_t address, length;
  };
  // The lengths are not multiples of 60, and the addresses are not all 0. The MTP case ends
  // exactly at 0x2000 (0x1F00 + 256), which is the end of its 8 KiB code.
  for (const Case& c : {Case{FlashModel(), probe::kCodeArea, 0x0100, 1000},
                        Case{FlashModel(), probe::kOptionArea, 0, 128},
                        Case{FlashModel(), probe::kOptionArea2, 16, 61},
                        Case{MtpModel(), probe::kCodeArea, 0x1F00, 256},
                        Case{EepromModel(), probe::kEepromArea, 3, 509}}) {
    Rig rig(c.mcu);
    rig.host.Enter();
    auto data = Pattern(c.length);
    rig.host.WriteArea(c.table, c.address, data);
    EXPECT_EQ(rig.host.ReadArea(c.table, c.address, c.length), data);
    rig.host.Leave();
    // front() is evaluated only when the expectation fails, so it is never called on an empty
    // list.
    EXPECT_TRUE(rig.V().empty()) << rig.V().front();
  }
}

TEST(Handler, ReadStreamPacketsFollowTheChunking) {
  Rig rig(FlashModel());
  rig.host.Enter();
  // F4:09 begins the read transfer that the stream command F4:0A requires.
  rig.host.Plain(0xF4, 0x09);
  // One 256-byte chunk: five data packets (60 x 4 + 16), then the response.
  Outcome o = rig.host.Raw(SimHost::Cmd(0xF4, 0x0A, 0, 0x200, 256));
  // Data packets have type 4, with their byte count at payload offset 3. The response that closes
  // the stream has type 2 and echoes group 0xF4 as 0xE4.
  ASSERT_EQ(o.send.size(), 6u);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(PayloadAt(o.send[i], 1), 4);
    EXPECT_EQ(PayloadAt(o.send[i], 3), i < 4 ? 60 : 16);
  }
  EXPECT_EQ(PayloadAt(o.send[5], 1), 2);
  EXPECT_EQ(PayloadAt(o.send[5], 2), 0xE4);
  EXPECT_EQ(o.send[5][0], 0) << "report ID";
}

TEST(Handler, FlashDownloadWithoutEraseFailsVerify) {
  Rig rig(FlashModel());
  rig.host.Enter();
  auto first = Pattern(64, 0x11), second = Pattern(64, 0x5C);
  rig.host.WriteArea(probe::kCodeArea, 0, first);
  rig.host.WriteArea(probe::kCodeArea, 0, second);
  auto back = rig.host.ReadArea(probe::kCodeArea, 0, 64);
  // Flash programming only clears bits, so the second image lands as the AND of both.
  EXPECT_NE(back, second);
  for (size_t i = 0; i < 64; ++i)
    EXPECT_EQ(back[i], first[i] & second[i]);
  rig.host.Plain(0xF4, 0x03); // erase the whole code area
  rig.host.WriteArea(probe::kCodeArea, 0, second);
  EXPECT_EQ(rig.host.ReadArea(probe::kCodeArea, 0, 64), second);
}

TEST(Handler, PageEraseUsesLittleEndianInlineAddress) {
  Rig rig(FlashModel());
  rig.host.Enter();
  rig.host.WriteArea(probe::kCodeArea, 0, std::vector<uint8_t>(0x800, 0));
  // The page address travels as four inline bytes, low byte first: 00 02 00 00 is 0x200, so only
  // the page 0x200-0x3FF comes back erased.
  auto r = rig.host.Plain(0xF4, 0x04, {0x00, 0x02, 0x00, 0x00});
  EXPECT_EQ(SimHost::Status(r), 0);
  auto back = rig.host.ReadArea(probe::kCodeArea, 0, 0x800);
  for (uint32_t a = 0; a < 0x800; ++a)
    ASSERT_EQ(back[a], a >= 0x200 && a < 0x400 ? 0xFF : 0x00) << a;
  EXPECT_TRUE(rig.V().empty());
}

TEST(Handler, InformationSectionEraseWithoutAddressErasesTheArea) {
  Rig rig(FlashModel());
  rig.host.Enter();
  rig.host.WriteArea(probe::kOptionArea, 0, std::vector<uint8_t>(128, 0));
  // With no inline address, F4:0D erases the whole 128-byte information area back to 0xFF.
  auto r = rig.host.Plain(0xF4, 0x0D);
  EXPECT_EQ(SimHost::Status(r), 0);
  EXPECT_EQ(rig.host.ReadArea(probe::kOptionArea, 0, 128), std::vector<uint8_t>(128, 0xFF));
  EXPECT_TRUE(rig.V().empty());
}

TEST(Handler, ChipIdLockStateAndInfoBlock) {
  ProbeSettings s = Rig::Defaults();
  // The wait time 0x1234 must come back little-endian in info bytes 2 and 3.
  s.waitTimeMs = 0x1234;
  Rig rig(MtpModel(), {}, s);
  auto info = rig.host.Ask(0xF3, 0x00, 38);
  EXPECT_EQ(info[2], 0x34);
  EXPECT_EQ(info[3], 0x12);
  // From byte 4 the block holds the version text, read here up to its terminating zero.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&info[4])), "KYRAM1.03.03.03.01");
  // Bytes 36 and 37 hold the supply, low byte first: 3300 by default, and 5000 after F3:02 with
  // selector 1.
  EXPECT_EQ(info[36] | info[37] << 8, 3300);
  EXPECT_EQ(SimHost::Status(rig.host.Plain(0xF3, 0x02, {1})), 0);
  info = rig.host.Ask(0xF3, 0x00, 38);
  EXPECT_EQ(info[36] | info[37] << 8, 5000) << "the block reflects the chosen supply";

  rig.host.Enter();
  // F4:02 answers the chip ID with its most significant byte first; F4:30 answers the lock state
  // in the same layout as Chip::LockState.
  EXPECT_EQ(rig.host.Ask(0xF4, 0x02, 4), (std::vector<uint8_t>{0x4B, 0x59, 0x01, 0x81}));
  EXPECT_EQ(rig.host.Ask(0xF4, 0x30, 4), (std::vector<uint8_t>{0, 7, 0xFF, 0x1F}));
  // F4:31 locks the chip, and the flag in the first byte of the lock state turns to 1.
  rig.host.Plain(0xF4, 0x31);
  EXPECT_EQ(rig.host.Ask(0xF4, 0x30, 4), (std::vector<uint8_t>{1, 7, 0xFF, 0x1F}));
  EXPECT_TRUE(rig.V().empty());
}

// The MTP download sequence: locked chip, whole area programmed with the lock
// bit set, leave and enter, the lock state reads unlocked; then lock again.
TEST(Handler, MtpUnlockByProgrammingAndRelock) {
  Rig rig(MtpModel());
  rig.chip.Lock();
  rig.host.Enter();
  auto state = rig.host.Ask(0xF4, 0x30, 4);
  ASSERT_EQ(state[0], 1);
  // The lock bit comes in byte 1 and the lock byte address, little-endian, in bytes 2 and 3.
  // Setting that bit in the image is what unlocks the chip once it is sampled.
  uint32_t lockAddr = state[2] | state[3] << 8;
  std::vector<uint8_t> image(rig.chip.Size(Area::Code), 0xFF);
  image[0] = 0x02;
  image[lockAddr] |= uint8_t(1u << state[1]);
  rig.host.WriteArea(probe::kCodeArea, 0, image);
  // Leaving and entering again makes the chip sample its lock bit afresh; until then the lock
  // state does not change.
  rig.host.Leave();
  rig.host.Enter();
  EXPECT_EQ(rig.host.Ask(0xF4, 0x30, 4)[0], 0);
  EXPECT_EQ(rig.host.ReadArea(probe::kCodeArea, 0, 4),
            (std::vector<uint8_t>{0x02, 0xFF, 0xFF, 0xFF}));
  rig.host.Plain(0xF4, 0x31);
  rig.host.Leave();
  rig.host.Enter();
  EXPECT_EQ(rig.host.Ask(0xF4, 0x30, 4)[0], 1);
  // Code on a locked chip reads back as zeros.
  EXPECT_EQ(rig.host.ReadArea(probe::kCodeArea, 0, 4), std::vector<uint8_t>(4, 0));
  EXPECT_TRUE(rig.V().empty());
}

TEST(Handler, FlashUnlockByWholeErase) {
  Rig rig(FlashModel());
  rig.chip.Lock();
  rig.host.Enter();
  EXPECT_EQ(rig.host.Ask(0xF4, 0x30, 4), (std::vector<uint8_t>{1, 0, 0, 0}));
  auto statuses = rig.host.Write(0xF4, 0x07, 0, {1, 2, 3}); // no begin: also a violation
  // On a locked Flash chip, the write to code gets kStatusRefused.
  EXPECT_EQ(statuses, std::vector<uint16_t>{kStatusRefused});
  // On Flash, only the whole erase of code (F4:03) clears the lock.
  rig.host.Plain(0xF4, 0x03);
  EXPECT_EQ(rig.host.Ask(0xF4, 0x30, 4)[0], 0);
}

TEST(Handler, ResetPacketGetsOneTypeFiveReport) {
  Rig rig(FlashModel());
  rig.host.Enter();
  rig.host.Plain(0xF4, 0x06);
  rig.host.Raw(SimHost::Cmd(0xF4, 0x07, 0, 0, 100));
  // A report that is all zeros except for type 5 at index 2 (payload offset 1) is a reset packet;
  // the probe answers it with exactly one type-5 report.
  Report reset{};
  reset[2] = 5;
  Outcome o = rig.host.Raw(reset);
  ASSERT_EQ(o.send.size(), 1u);
  EXPECT_EQ(PayloadAt(o.send[0], 1), 5);
  // The half-sent stream is dropped; leaving the aborted transfer is fine.
  rig.host.Leave();
  EXPECT_TRUE(rig.V().empty()) << rig.V().front();
}

// Strict mode: each malformed sequence is recorded with a telling text.
struct ViolationCase {
  const char* name;
  McuDescription mcu;
  std::function<void(SimHost&)> run;
  const char* expected;
};
class Violations : public ::testing::TestWithParam<ViolationCase> {};

// The test passes when any recorded violation contains the expected text, wherever it stands and
// however many other violations there are.
TEST_P(Violations, AreRecorded) {
  Rig rig(GetParam().mcu);
  GetParam().run(rig.host);
  ASSERT_FALSE(rig.V().empty());
  bool found = false;
  for (const auto& v : rig.V())
    found = found || v.find(GetParam().expected) != std::string::npos;
  EXPECT_TRUE(found) << "got: " << rig.V().front();
}

Report Data(std::vector<uint8_t> d) {
  return MakeWriteData(d.data(), d.size());
}

INSTANTIATE_TEST_SUITE_P(
    Handler, Violations,
    ::testing::Values(
        ViolationCase{"DataCountDoesNotMatchChunk", FlashModel(),
                      [](SimHost& h) {
                        h.Enter();
                        h.Plain(0xF4, 0x06);
                        // A 100-byte write stream takes 60 bytes, then 40, so a second packet of
                        // 60 bytes does not match what remains.
                        h.Raw(SimHost::Cmd(0xF4, 0x07, 0, 0, 100));
                        h.Raw(Data(std::vector<uint8_t>(60, 1)));
                        h.Raw(Data(std::vector<uint8_t>(60, 1)));
                      },
                      "carries 60 bytes, the stream needs 40"},
        ViolationCase{"CommandWhileDataOutstanding", FlashModel(),
                      [](SimHost& h) {
                        h.Enter();
                        h.Plain(0xF4, 0x06);
                        h.Raw(SimHost::Cmd(0xF4, 0x07, 0, 0, 100));
                        h.Raw(Data(std::vector<uint8_t>(60, 1)));
                        // F4:08 ends the write while 40 of the 100 announced bytes are still owed.
                        h.Plain(0xF4, 0x08);
                      },
                      "40 of 100 bytes"},
        ViolationCase{"DataWithoutStream", FlashModel(),
                      [](SimHost& h) {
                        h.Raw(Data({1, 2}));
                      },
                      "without a write stream"},
        ViolationCase{"StreamWithoutBegin", FlashModel(),
                      [](SimHost& h) {
                        h.Enter();
                        h.Read(0xF4, 0x0A, 0, 16);
                      },
                      "without its begin"},
        ViolationCase{"EndWithoutBegin", FlashModel(),
                      [](SimHost& h) {
                        h.Enter();
                        h.Plain(0xF4, 0x08);
                      },
                      "not begun"},
        ViolationCase{"LeaveWithTransferOpen", FlashModel(),
                      [](SimHost& h) {
                        h.Enter();
                        // A read transfer is opened with F4:09, and no F4:0B closes it before
                        // leaving.
                        h.Plain(0xF4, 0x09);
                        h.Leave();
                      },
                      "transfer is open"},
        ViolationCase{"ProgrammingOutsideMode", FlashModel(),
                      [](SimHost& h) { h.Plain(0xF4, 0x02); }, "outside programming mode"},
        ViolationCase{"AreaOutsideMode", FlashModel(), [](SimHost& h) { h.Plain(0xF4, 0x03); },
                      "outside programming mode"},
        ViolationCase{"ParameterOnPlainCommand", FlashModel(),
                      [](SimHost& h) { h.Raw(SimHost::Cmd(0xF4, 0x00, 0x0102)); },
                      "parameter word"},
        ViolationCase{"PageEraseWithTwoBytes", FlashModel(),
                      [](SimHost& h) {
                        h.Enter();
                        // Page erase takes a four-byte address, so two inline bytes are not
                        // enough.
                        h.Plain(0xF4, 0x04, {0x00, 0x02});
                      },
                      "carries 2 inline bytes, takes 4"},
        ViolationCase{"PageEraseOffPageStart", FlashModel(),
                      [](SimHost& h) {
                        h.Enter();
                        // 0x0210 lies inside the page at 0x200, not at its start.
                        h.Plain(0xF4, 0x04, {0x10, 0x02, 0, 0});
                      },
                      "not at a page start"},
        ViolationCase{"UnusedAreaCode", FlashModel(),
                      [](SimHost& h) {
                        h.Enter();
                        h.Plain(0xF4, 0x05);
                      },
                      "unknown command F4:05"},
        ViolationCase{"MissingEeprom", FlashModel(),
                      [](SimHost& h) {
                        h.Enter();
                        h.Plain(0xF4, 0x15);
                      },
                      "which this model lacks"},
        ViolationCase{"ChunkPastArea", FlashModel(),
                      [](SimHost& h) {
                        h.Enter();
                        h.Plain(0xF4, 0x12);
                        // 60 bytes from address 100 would end at 160, past the 128-byte
                        // information area.
                        h.Read(0xF4, 0x13, 100, 60);
                      },
                      "runs past the information area"},
        ViolationCase{"UnevenChunks", FlashModel(),
                      [](SimHost& h) {
                        h.Enter();
                        h.Plain(0xF4, 0x09);
                        h.Read(0xF4, 0x0A, 0, 16);
                        // Within one transfer, a 256-byte chunk may not follow the shorter 16-byte
                        // one.
                        h.Read(0xF4, 0x0A, 16, 256);
                      },
                      "follows a shorter chunk"},
        ViolationCase{"HostReportId", FlashModel(),
                      [](SimHost& h) {
                        Report r = SimHost::Cmd(0xF3, 0x00);
                        // Reports from the host must carry report ID 0.
                        r[0] = 2;
                        h.Raw(r);
                      },
                      "report ID 2"},
        ViolationCase{"ShortReport", FlashModel(),
                      [](SimHost& h) {
                        Report r = SimHost::Cmd(0xF3, 0x00);
                        // Handing the handler 64 bytes directly, instead of the 65 of a full
                        // report, gives a report of the wrong size.
                        h.h.OnReport(r.data(), 64);
                      },
                      "report of 64 bytes"},
        ViolationCase{"ResponseFromHost", FlashModel(),
                      [](SimHost& h) { h.Raw(MakeResponse(0xF3, 0, 0, nullptr, 0)); },
                      "only comes from the probe"},
        ViolationCase{"SupplySelector", FlashModel(), [](SimHost& h) { h.Plain(0xF3, 0x02, {7}); },
                      "supply selector 7"},
        ViolationCase{"DebugUnsupported", FlashModel(),
                      [](SimHost& h) {
                        h.Plain(0xF5, 0x00);
                        // After debug entry with F5:00, F5:03 is refused as an unsupported debug
                        // command.
                        h.Plain(0xF5, 0x03);
                      },
                      "unsupported debug command F5:03"}),
    [](const auto& info) { return std::string(info.param.name); });

struct FaultCase {
  const char* name;
  FaultTrigger trigger;
  // The number of reports the faulted request must still send: none on a timeout or unplug, one
  // otherwise.
  size_t reports;
};
class Faults : public ::testing::TestWithParam<FaultCase> {};

// The fault hits its request only; the command still runs on the chip.
TEST_P(Faults, HitTheirRequestOnly) {
  // Nth counts requests from 1, with Enter as the first, and On matches group 0xF4 and code 0x02;
  // either way, the trigger hits the chip ID request.
  Rig rig(FlashModel(), {GetParam().trigger});
  rig.host.Enter();                                   // request 1
  Outcome o = rig.host.Raw(SimHost::Cmd(0xF4, 0x02)); // request 2: chip ID
  auto kind = GetParam().trigger.kind;
  ASSERT_EQ(o.send.size(), GetParam().reports);
  if (kind == FaultKind::ReportId) {
    // The faulted answer carries report ID 1 instead of 0.
    EXPECT_EQ(o.send[0][0], 1);
  } else if (kind == FaultKind::WrongEcho) {
    // A wrong echo sends back the request group 0xF4 instead of 0xE4.
    EXPECT_EQ(PayloadAt(o.send[0], 2), 0xF4);
  } else if (kind == FaultKind::Slow) {
    EXPECT_GT(o.delayMs, 0);
  } else if (kind == FaultKind::Unplug) {
    EXPECT_EQ(o.after, Outcome::After::Disconnect);
  }
  // The same request repeated must get a normal answer with no delay, so each trigger here fires
  // only once.
  Outcome next = rig.host.Raw(SimHost::Cmd(0xF4, 0x02));
  ASSERT_EQ(next.send.size(), 1u);
  EXPECT_EQ(next.send[0][0], 0);
  EXPECT_EQ(PayloadAt(next.send[0], 2), 0xE4);
  EXPECT_EQ(next.delayMs, 0);
  EXPECT_TRUE(rig.V().empty());
}

// A trigger matched by request count.
FaultTrigger Nth(FaultKind k, uint32_t n) {
  FaultTrigger t;
  t.kind = k;
  t.request = n;
  return t;
}
// A trigger matched by command group and code.
FaultTrigger On(FaultKind k, int g, int c) {
  FaultTrigger t;
  t.kind = k;
  t.group = g;
  t.code = c;
  return t;
}

INSTANTIATE_TEST_SUITE_P(
    Handler, Faults,
    ::testing::Values(FaultCase{"Timeout", Nth(FaultKind::Timeout, 2), 0},
                      FaultCase{"Slow", Nth(FaultKind::Slow, 2), 1},
                      FaultCase{"ReportId", On(FaultKind::ReportId, 0xF4, 0x02), 1},
                      FaultCase{"WrongEcho", On(FaultKind::WrongEcho, 0xF4, 0x02), 1},
                      FaultCase{"Unplug", Nth(FaultKind::Unplug, 2), 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Handler, TimedOutWriteChunkStillProgramsTheChip) {
  Rig rig(FlashModel(), {On(FaultKind::Timeout, 0xF4, 0x07)});
  rig.host.Enter();
  rig.host.Plain(0xF4, 0x06);
  auto st = rig.host.Write(0xF4, 0x07, 0, {0x12, 0x34});
  EXPECT_EQ(st, std::vector<uint16_t>{0xFFFF}) << "no answer";
  // The timeout drops only the answer: the two bytes still land at 0 and 1, so byte 1 holds 0x34.
  EXPECT_EQ(rig.chip.CodeMemory()[1], 0x34);
}

TEST(Handler, SoftResetModes) {
  for (auto mode : {SoftResetMode::Answer, SoftResetMode::Bootkick, SoftResetMode::ProductId1}) {
    ProbeSettings s = Rig::Defaults();
    s.softReset = mode;
    Rig rig(FlashModel(), {}, s);
    Outcome o = rig.host.Raw(SimHost::Cmd(0xF3, 0x01));
    // Answer replies once and stays connected. Bootkick sends nothing and disconnects, and its
    // info text then starts with "Bootkick". ProductId1 sends nothing and asks to come back as
    // product ID 1.
    EXPECT_EQ(o.send.size(), mode == SoftResetMode::Answer ? 1u : 0u);
    EXPECT_EQ(o.after, mode == SoftResetMode::Answer     ? Outcome::After::None
                       : mode == SoftResetMode::Bootkick ? Outcome::After::Disconnect
                                                         : Outcome::After::BecomeProductId1);
    auto info = rig.host.Ask(0xF3, 0x00, 38);
    std::string text(reinterpret_cast<const char*>(&info[4]));
    EXPECT_EQ(text.rfind("Bootkick", 0) == 0, mode == SoftResetMode::Bootkick) << text;
  }
}

TEST(Handler, DebugCodeFetchAndUploadNeedNoViolation) {
  Rig rig(FlashModel());
  // Code byte 3 is set directly in the chip, and the debug fetch that follows must read it back.
  rig.chip.CodeMemory()[3] = 0x42;
  rig.host.Plain(0xF5, 0x00);
  // F5:07 answers the debug ID, with its most significant byte first.
  EXPECT_EQ(rig.host.Ask(0xF5, 0x07, 4), (std::vector<uint8_t>{0x4B, 0x59, 0x01, 0x01}));
  EXPECT_EQ(rig.host.Ask(0xF5, 0x02, 4), (std::vector<uint8_t>{0, 0, 0, 0}));
  // Kind 2: the stream alone; kind 3: begin, stream, end.
  EXPECT_EQ(rig.host.Read(0xF5, 0x17, 0, 16)[3], 0x42);
  rig.host.Plain(0xF5, 0x20);
  // 16384 bytes is the whole 16 KiB of code, read between the begin F5:20 and the end F5:21.
  EXPECT_EQ(rig.host.Read(0xF5, 0x17, 0, 16384).size(), 16384u);
  rig.host.Plain(0xF5, 0x21);
  rig.host.Leave();
  EXPECT_TRUE(rig.V().empty()) << rig.V().front();
}

TEST(Handler, FiredFaultLetsTheHostAbandonItsTransfer) {
  Rig rig(FlashModel(), {On(FaultKind::WrongEcho, 0xF4, 0x0A)});
  rig.host.Enter();
  rig.host.Plain(0xF4, 0x09);
  rig.host.Read(0xF4, 0x0A, 0, 16); // fails on the host: no end command follows
  // Once the fault has fired, beginning a new transfer over the abandoned one is not recorded as a
  // violation.
  rig.host.Plain(0xF4, 0x09);
  rig.host.Read(0xF4, 0x0A, 0, 16);
  rig.host.Plain(0xF4, 0x0B);
  rig.host.Leave();
  EXPECT_TRUE(rig.V().empty()) << rig.V().front();
}

TEST(Handler, SavesBeforeAnsweringAChange) {
  Rig rig(FlashModel());
  int saves = 0;
  // persist runs only after requests that change the chip: the chip ID query saves nothing, while
  // the lock command F4:31 saves once.
  rig.handler.persist = [&](std::string*) {
    ++saves;
    return true;
  };
  rig.host.Enter();
  rig.host.Ask(0xF4, 0x02, 4);
  EXPECT_EQ(saves, 0) << "nothing changed";
  rig.host.Plain(0xF4, 0x31);
  EXPECT_EQ(saves, 1);
  // From here on, persist fails, so the whole erase that follows must be answered with
  // kStatusRefused.
  rig.handler.persist = [&](std::string*) { return false; };
  EXPECT_EQ(SimHost::Status(rig.host.Plain(0xF4, 0x03)), kStatusRefused)
      << "a change that could not be saved is not acknowledged as done";
}

} // namespace
} // namespace probesim
