// Instruction-level tests of the core: flag tables for the arithmetic corner
// cases, addressing rules, interrupts, timers, serial output and run control.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mcs51/Cpu.h"

namespace {

constexpr uint8_t CY = 0x80, AC = 0x40, OV = 0x04, P = 0x01;
constexpr uint8_t kFlagMask = CY | AC | OV;

class Harness {
public:
  explicit Harness(std::vector<uint8_t> code, uint32_t xram = 65536)
      : code_(std::move(code)), cpu(xram) {
    code_.resize(65536, 0x00); // NOP sled after the program
    cpu.AttachCode(code_.data(), static_cast<uint32_t>(code_.size()));
    cpu.Reset();
  }
  void Steps(int n) {
    for (int i = 0; i < n; ++i)
      cpu.Step();
  }
  std::vector<uint8_t> code_;
  mcs51::Cpu cpu;
};

// --- arithmetic flag tables -------------------------------------------------

struct AluCase {
  uint8_t op; // 0x24 ADD #, 0x34 ADDC #, 0x94 SUBB #
  uint8_t a, operand;
  bool carryIn;
  uint8_t result, flags; // CY/AC/OV after
};

class AluFlags : public testing::TestWithParam<AluCase> {};

TEST_P(AluFlags, ResultAndFlags) {
  const AluCase& c = GetParam();
  Harness h({c.op, c.operand});
  h.cpu.WriteSfr(0xE0, c.a);
  h.cpu.WriteSfr(0xD0, c.carryIn ? CY : 0);
  h.Steps(1);
  EXPECT_EQ(h.cpu.Acc(), c.result);
  EXPECT_EQ(h.cpu.Psw() & kFlagMask, c.flags);
}

INSTANTIATE_TEST_SUITE_P(
    Core, AluFlags,
    testing::Values(
        // ADD/ADDC: carry out of bit 3 (AC), bit 7 (CY), signed overflow (OV)
        AluCase{0x24, 0x0F, 0x01, false, 0x10, AC}, AluCase{0x24, 0x7F, 0x01, false, 0x80, AC | OV},
        AluCase{0x24, 0x80, 0x80, false, 0x00, CY | OV},
        AluCase{0x24, 0xFF, 0x01, false, 0x00, CY | AC},
        AluCase{0x24, 0x08, 0x08, true, 0x10, AC}, // ADD ignores the carry
        AluCase{0x34, 0x0F, 0x00, true, 0x10, AC}, AluCase{0x34, 0x7F, 0x00, true, 0x80, AC | OV},
        AluCase{0x34, 0xFF, 0xFF, true, 0xFF, CY | AC},
        AluCase{0x34, 0x80, 0x7F, true, 0x00, CY | AC}, AluCase{0x34, 0xC0, 0xC0, false, 0x80, CY},
        // SUBB: borrow into bit 3 (AC) and bit 7 (CY), signed overflow
        AluCase{0x94, 0x10, 0x01, false, 0x0F, AC}, AluCase{0x94, 0x00, 0x01, false, 0xFF, CY | AC},
        AluCase{0x94, 0x80, 0x01, false, 0x7F, AC | OV},
        AluCase{0x94, 0x7F, 0xFF, false, 0x80, CY | OV},
        AluCase{0x94, 0x00, 0x00, true, 0xFF, CY | AC}, AluCase{0x94, 0x05, 0x05, false, 0x00, 0},
        AluCase{0x94, 0x05, 0x04, true, 0x00, 0}, AluCase{0x94, 0x80, 0x00, true, 0x7F, AC | OV}));

struct DaCase {
  uint8_t a, psw, result, flags;
};

class DecimalAdjust : public testing::TestWithParam<DaCase> {};

TEST_P(DecimalAdjust, Adjusts) {
  const DaCase& c = GetParam();
  Harness h({0xD4});
  h.cpu.WriteSfr(0xE0, c.a);
  h.cpu.WriteSfr(0xD0, c.psw);
  h.Steps(1);
  EXPECT_EQ(h.cpu.Acc(), c.result);
  EXPECT_EQ(h.cpu.Psw() & (CY | AC), c.flags);
}

INSTANTIATE_TEST_SUITE_P(
    Core, DecimalAdjust,
    testing::Values(DaCase{0x09, 0, 0x09, 0}, DaCase{0x0A, 0, 0x10, 0}, DaCase{0x99, 0, 0x99, 0},
                    DaCase{0x9A, 0, 0x00, CY}, // low adjust carries into a high adjust
                    DaCase{0xA0, 0, 0x00, CY}, DaCase{0x00, AC, 0x06, AC},
                    DaCase{0x00, CY, 0x60, CY}, // CY set is never cleared
                    DaCase{0xFA, 0, 0x60, CY},  // +6 overflows the byte
                    DaCase{0x99, CY | AC, 0xFF, CY | AC}, DaCase{0x56, 0, 0x56, 0}));

TEST(Core, MulSetsOverflowAboveByteAndClearsCarry) {
  Harness h({0xA4, 0xA4});
  h.cpu.WriteSfr(0xE0, 16);
  h.cpu.WriteSfr(0xF0, 16);
  h.cpu.WriteSfr(0xD0, CY);
  h.Steps(1);
  EXPECT_EQ(h.cpu.Acc(), 0x00);
  EXPECT_EQ(h.cpu.B(), 0x01);
  EXPECT_EQ(h.cpu.Psw() & (CY | OV), OV);
  h.cpu.WriteSfr(0xE0, 15);
  h.cpu.WriteSfr(0xF0, 17);
  h.Steps(1);
  EXPECT_EQ(h.cpu.Acc(), 255);
  EXPECT_EQ(h.cpu.B(), 0);
  EXPECT_EQ(h.cpu.Psw() & (CY | OV), 0);
}

TEST(Core, DivByZeroSetsOverflowAndKeepsOperands) {
  Harness h({0x84, 0x84});
  h.cpu.WriteSfr(0xE0, 200);
  h.cpu.WriteSfr(0xF0, 0);
  h.cpu.WriteSfr(0xD0, CY);
  h.Steps(1);
  EXPECT_EQ(h.cpu.Acc(), 200);
  EXPECT_EQ(h.cpu.B(), 0);
  EXPECT_EQ(h.cpu.Psw() & (CY | OV), OV);
  h.cpu.WriteSfr(0xF0, 7);
  h.Steps(1);
  EXPECT_EQ(h.cpu.Acc(), 28);
  EXPECT_EQ(h.cpu.B(), 4);
  EXPECT_EQ(h.cpu.Psw() & (CY | OV), 0);
}

struct CjneCase {
  uint8_t a, imm;
  bool carry, jumps;
};
class Cjne : public testing::TestWithParam<CjneCase> {};

TEST_P(Cjne, CarryIsUnsignedLessThan) {
  const CjneCase& c = GetParam();
  Harness h({0xB4, c.imm, 0x10}); // CJNE A,#imm,+16
  h.cpu.WriteSfr(0xE0, c.a);
  h.Steps(1);
  EXPECT_EQ((h.cpu.Psw() & CY) != 0, c.carry);
  EXPECT_EQ(h.cpu.Pc(), c.jumps ? 0x13 : 0x03);
}

INSTANTIATE_TEST_SUITE_P(Core, Cjne,
                         testing::Values(CjneCase{5, 5, false, false}, CjneCase{4, 5, true, true},
                                         CjneCase{6, 5, false, true},
                                         CjneCase{0x7F, 0x80, true, true}, // unsigned, not signed
                                         CjneCase{0xFF, 0x00, false, true}));

struct RotateCase {
  uint8_t op, a;
  bool carryIn;
  uint8_t result;
  bool carryOut;
};
class Rotate : public testing::TestWithParam<RotateCase> {};

TEST_P(Rotate, ThroughCarryOrNot) {
  const RotateCase& c = GetParam();
  Harness h({c.op});
  h.cpu.WriteSfr(0xE0, c.a);
  h.cpu.WriteSfr(0xD0, c.carryIn ? CY : 0);
  h.Steps(1);
  EXPECT_EQ(h.cpu.Acc(), c.result);
  EXPECT_EQ((h.cpu.Psw() & CY) != 0, c.carryOut);
}

INSTANTIATE_TEST_SUITE_P(Core, Rotate,
                         testing::Values(RotateCase{0x33, 0x80, false, 0x00, true}, // RLC
                                         RotateCase{0x33, 0x01, true, 0x03, false},
                                         RotateCase{0x13, 0x01, false, 0x00, true}, // RRC
                                         RotateCase{0x13, 0x02, true, 0x81, false},
                                         RotateCase{0x23, 0x81, false, 0x03, false}, // RL
                                         RotateCase{0x03, 0x01, true, 0x80, true})); // RR keeps CY

// --- decoding: every opcode's length ------------------------------------------

// Lengths of opcodes 0x00-0xFF (jumps and calls are checked separately).
const char kLengths[] = "1231121111111111"
                        "3231121111111111"
                        "3211221111111111"
                        "3211221111111111"
                        "2223221111111111"
                        "2223221111111111"
                        "2223221111111111"
                        "2221232222222222"
                        "2221132222222222"
                        "3221221111111111"
                        "2221112222222222"
                        "2221333333333333"
                        "2221121111111111"
                        "2221131122222222"
                        "1211121111111111"
                        "1211121111111111";

TEST(Core, EveryStraightLineOpcodeHasItsLength) {
  for (int op = 0; op < 256; ++op) {
    bool branches = (op & 0x0F) == 0x01 || op == 0x02 || op == 0x12 || op == 0x22 || op == 0x32 ||
                    op == 0x73 || op == 0x80 || (op >= 0xB4 && op <= 0xBF) || op == 0xD5 ||
                    (op >= 0xD8 && op <= 0xDF) || op == 0x10 || op == 0x20 || op == 0x30 ||
                    op == 0x40 || op == 0x50 || op == 0x60 || op == 0x70;
    if (branches)
      continue;
    // Operands 0x00: direct 0x00 (R0 of bank 0), bit 0x00. SP is moved away
    // from the registers so PUSH/POP stay harmless.
    Harness h({static_cast<uint8_t>(op), 0x00, 0x00});
    h.cpu.WriteSfr(0x81, 0x60);
    h.Steps(1);
    EXPECT_EQ(h.cpu.Pc(), kLengths[op] - '0') << "opcode " << std::hex << op;
  }
}

TEST(Core, AbsoluteJumpsStayInTheir2KPage) {
  std::vector<uint8_t> code(0x1000, 0);
  code[0x7FE] = 0xE1; // AJMP page 7, low byte 0x23: next PC 0x800 decides the page
  code[0x7FF] = 0x23;
  Harness h(code);
  h.cpu.SetPc(0x7FE);
  h.Steps(1);
  EXPECT_EQ(h.cpu.Pc(), 0x0F23);
}

TEST(Core, CycleCountsOfTheTwelveClockCore) {
  // NOP 1, MUL 4, MOVX 2, LJMP 2, MOV dir,#imm 2, DIV 4
  Harness h({0x00, 0xA4, 0xE0, 0x75, 0x30, 0x01, 0x84, 0x02, 0x00, 0x20});
  const uint64_t expected[] = {1, 5, 7, 9, 13, 15};
  for (uint64_t e : expected) {
    h.Steps(1);
    EXPECT_EQ(h.cpu.Cycles(), e);
  }
  EXPECT_EQ(h.cpu.Steps(), 6u);
  EXPECT_EQ(h.cpu.Pc(), 0x20);
}

// --- addressing ----------------------------------------------------------

TEST(Core, ParityFollowsAccEvenAfterPswWrite) {
  Harness h({0x74, 0x07, 0x75, 0xD0, 0x00, 0x74, 0x03});
  h.Steps(1);
  EXPECT_EQ(h.cpu.Psw() & P, P);
  h.Steps(1); // MOV PSW,#0 cannot clear P while ACC has odd parity
  EXPECT_EQ(h.cpu.Psw() & P, P);
  h.Steps(1);
  EXPECT_EQ(h.cpu.Psw() & P, 0);
}

TEST(Core, RegisterBanksFollowPsw) {
  // MOV PSW,#0x18; MOV R0,#0x55; MOV PSW,#0x08; MOV R7,#0x66
  Harness h({0x75, 0xD0, 0x18, 0x78, 0x55, 0x75, 0xD0, 0x08, 0x7F, 0x66});
  h.Steps(4);
  EXPECT_EQ(h.cpu.ReadIdata(0x18), 0x55);
  EXPECT_EQ(h.cpu.ReadIdata(0x0F), 0x66);
}

TEST(Core, DirectHighAddressesAreSfrsIndirectOnesUpperRam) {
  // MOV R0,#0x90; MOV @R0,#0x12; MOV 0x90,#0x34; MOV A,@R0
  Harness h({0x78, 0x90, 0x76, 0x12, 0x75, 0x90, 0x34, 0xE6});
  h.Steps(4);
  EXPECT_EQ(h.cpu.ReadIdata(0x90), 0x12);
  EXPECT_EQ(h.cpu.ReadSfr(0x90), 0x34);
  EXPECT_EQ(h.cpu.Acc(), 0x12);
}

TEST(Core, BitAddressingOfRamAndSfrs) {
  // SETB 0x23 (0x24.3); SETB 0x97 (P1.7); CLR 0x90 (P1.0); CPL 0xE1 (ACC.1); MOV C,0x23
  Harness h({0xD2, 0x23, 0xD2, 0x97, 0xC2, 0x90, 0xB2, 0xE1, 0xA2, 0x23});
  h.cpu.WriteSfr(0x90, 0x00);
  h.Steps(5);
  EXPECT_EQ(h.cpu.ReadIdata(0x24), 0x08);
  EXPECT_EQ(h.cpu.ReadSfr(0x90), 0x80);
  EXPECT_EQ(h.cpu.Acc(), 0x02);
  EXPECT_EQ(h.cpu.Psw() & CY, CY);
}

TEST(Core, ReadModifyWriteReadsThePortLatch) {
  // MOV A,P1; ANL P1,#0x0F; CPL P1.4 (bit 0x94); MOV 0x30,P1
  Harness h({0xE5, 0x90, 0x53, 0x90, 0x0F, 0xB2, 0x94, 0x85, 0x90, 0x30});
  h.cpu.SetPortPins(1, 0x00); // something outside pulls every pin low
  h.Steps(4);
  EXPECT_EQ(h.cpu.Acc(), 0x00);         // a plain read sees the pins
  EXPECT_EQ(h.cpu.ReadSfr(0x90), 0x1F); // latch 0xFF & 0x0F, then bit 4 toggled from the latch
  EXPECT_EQ(h.cpu.ReadIdata(0x30), 0x00);
}

TEST(Core, MovxThroughRiUsesP2AsHighByte) {
  // MOV P2,#0x12; MOV R1,#0x34; MOV A,#0x5A; MOVX @R1,A; MOV DPTR,#0x1234; MOVX A,@DPTR
  Harness h({0x75, 0xA0, 0x12, 0x79, 0x34, 0x74, 0x5A, 0xF3, 0x90, 0x12, 0x34, 0xE4, 0xE0});
  h.Steps(5);
  EXPECT_EQ(h.cpu.ReadXdata(0x1234), 0x5A);
  h.Steps(2); // CLR A; MOVX A,@DPTR
  EXPECT_EQ(h.cpu.Acc(), 0x5A);
}

TEST(Core, XdataOutsideTheModelsXramReadsFFAndIgnoresWrites) {
  // MOV DPTR,#0x0100; MOV A,#1; MOVX @DPTR,A; MOVX A,@DPTR
  Harness h({0x90, 0x01, 0x00, 0x74, 0x01, 0xF0, 0xE0}, 256);
  h.Steps(4);
  EXPECT_EQ(h.cpu.Acc(), 0xFF);
  EXPECT_EQ(h.cpu.XdataSize(), 256u);
}

TEST(Core, StackLivesInIdataAndCallsPushReturnAddressLowFirst) {
  // MOV SP,#0xC0; LCALL 0x0010 ... at 0x10: RET
  std::vector<uint8_t> code(0x20, 0);
  code[0] = 0x75, code[1] = 0x81, code[2] = 0xC0, code[3] = 0x12, code[4] = 0x00, code[5] = 0x10;
  code[0x10] = 0x22;
  Harness h(code);
  h.Steps(2);
  EXPECT_EQ(h.cpu.Sp(), 0xC2);
  EXPECT_EQ(h.cpu.ReadIdata(0xC1), 0x06);
  EXPECT_EQ(h.cpu.ReadIdata(0xC2), 0x00);
  h.Steps(1);
  EXPECT_EQ(h.cpu.Pc(), 0x06);
  EXPECT_EQ(h.cpu.Sp(), 0xC0);
}

// --- interrupts and timers ------------------------------------------------

// Low-priority timer 0 handler at 0x0B, high-priority timer 1 handler at 0x1B.
std::vector<uint8_t> TwoLevelProgram() {
  std::vector<uint8_t> c(0x100, 0);
  c[0x0B] = 0x05, c[0x0C] = 0x30, c[0x0D] = 0x32; // INC 0x30; RETI
  c[0x1B] = 0x05, c[0x1C] = 0x31, c[0x1D] = 0x32; // INC 0x31; RETI
  c[0x40] = 0x80, c[0x41] = 0xFE;                 // SJMP $
  return c;
}

TEST(Core, HighPriorityInterruptsLowPriorityHandlerNotViceVersa) {
  Harness h(TwoLevelProgram());
  h.cpu.SetPc(0x40);
  h.cpu.WriteSfr(0xB8, 0x08); // PT1
  h.cpu.WriteSfr(0xA8, 0x8A); // EA, ET1, ET0
  h.cpu.WriteSfr(0x88, 0x20); // TF0 pending
  h.Steps(1);                 // SJMP, then timer 0 is entered
  EXPECT_EQ(h.cpu.Pc(), 0x0B);
  h.cpu.WriteSfr(0x88, 0x80); // TF1 while the low handler runs
  h.Steps(1);                 // INC, then timer 1 preempts
  EXPECT_EQ(h.cpu.Pc(), 0x1B);
  h.Steps(2); // INC 0x31; RETI back into the low handler
  EXPECT_EQ(h.cpu.Pc(), 0x0D);
  EXPECT_EQ(h.cpu.ReadIdata(0x31), 1);
  h.cpu.WriteSfr(0x88, 0x20); // TF0 again: not while its own level is in service
  h.Steps(1);                 // RETI
  EXPECT_EQ(h.cpu.Pc(), 0x40);
  h.Steps(1); // one instruction after RETI before the next interrupt
  EXPECT_EQ(h.cpu.Pc(), 0x0B);
  EXPECT_EQ(h.cpu.ReadIdata(0x30), 1);
}

TEST(Core, TimerModesOverflowAtTheirWidths) {
  struct Mode {
    uint8_t tmod, tl, th;
    int cycles; // NOPs until the overflow
  };
  const Mode modes[] = {{0x01, 0xFE, 0xFF, 2}, {0x00, 0x1E, 0xFF, 2}, {0x02, 0xFD, 0x80, 3}};
  for (const Mode& m : modes) {
    Harness h({});
    h.cpu.WriteSfr(0x89, m.tmod);
    h.cpu.WriteSfr(0x8A, m.tl);
    h.cpu.WriteSfr(0x8C, m.th);
    h.cpu.WriteSfr(0x88, 0x10); // TR0
    h.Steps(m.cycles - 1);
    EXPECT_EQ(h.cpu.ReadSfr(0x88) & 0x20, 0) << int(m.tmod);
    h.Steps(1);
    EXPECT_EQ(h.cpu.ReadSfr(0x88) & 0x20, 0x20) << int(m.tmod);
    if (m.tmod == 0x02) {
      EXPECT_EQ(h.cpu.ReadSfr(0x8A), 0x80); // reloaded from TH0
    }
  }
}

// SFR writes land at S6P2 of an instruction's final cycle, after that
// cycle's timer count (S3P1): the writing instruction's counts go to the old
// value, a started timer counts from the next instruction, a stopped one
// still counts the stopping instruction's cycle.
TEST(Core, TimerWritesLandAfterTheWritingInstructionsCounts) {
  // MOV TL0,#10h; NOP; SETB TR0... see the steps below.
  Harness h({0x75, 0x8A, 0x10, 0x00, 0xC2, 0x8C, 0x00, 0xD2, 0x8C, 0x00});
  h.cpu.WriteSfr(0x89, 0x01); // mode 1
  h.cpu.WriteSfr(0x88, 0x10); // TR0
  h.Steps(1);
  EXPECT_EQ(h.cpu.ReadSfr(0x8A), 0x10) << "the reload holds exactly its value";
  h.Steps(1); // NOP
  EXPECT_EQ(h.cpu.ReadSfr(0x8A), 0x11);
  h.Steps(1); // CLR TR0: its own cycle counts
  EXPECT_EQ(h.cpu.ReadSfr(0x8A), 0x12);
  h.Steps(1); // NOP, stopped
  EXPECT_EQ(h.cpu.ReadSfr(0x8A), 0x12);
  h.Steps(1); // SETB TR0: its own cycle does not
  EXPECT_EQ(h.cpu.ReadSfr(0x8A), 0x12);
  h.Steps(1);
  EXPECT_EQ(h.cpu.ReadSfr(0x8A), 0x13);
}

// TF0 is set at S5P2 of the overflow cycle and polled in the next cycle; the
// interrupt call follows the instruction whose final cycle polls it.
TEST(Core, OverflowInAFinalCycleIsTakenOneInstructionLater) {
  struct Case {
    const char* name;
    std::vector<uint8_t> code; // from 0x40
    uint8_t tl0;               // TH0 is 0xFF
    uint16_t returnTo;
  };
  const Case cases[] = {
      {"NOP overflows, the next NOP polls", {0x00, 0x00, 0x00}, 0xFF, 0x42},
      {"first cycle of MOV direct,#data", {0x75, 0x30, 0x01, 0x00}, 0xFF, 0x43},
      {"final cycle of MOV direct,#data", {0x00, 0x75, 0x30, 0x01, 0x00, 0x00}, 0xFD, 0x45},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> code(0x100, 0x00);
    std::copy(c.code.begin(), c.code.end(), code.begin() + 0x40);
    Harness h(code);
    h.cpu.SetPc(0x40);
    h.cpu.WriteSfr(0x81, 0x60);
    h.cpu.WriteSfr(0x89, 0x01);
    h.cpu.WriteSfr(0x8C, 0xFF);
    h.cpu.WriteSfr(0x8A, c.tl0);
    h.cpu.WriteSfr(0xA8, 0x82);
    h.cpu.WriteSfr(0x88, 0x10);
    mcs51::RunOptions o;
    o.untilPc = 0x0B;
    o.maxSteps = 10;
    ASSERT_EQ(h.cpu.Run(o).reason, mcs51::StopReason::UntilPc) << c.name;
    uint16_t ret = static_cast<uint16_t>(h.cpu.ReadIdata(0x62) << 8 | h.cpu.ReadIdata(0x61));
    EXPECT_EQ(ret, c.returnTo) << c.name;
  }
}

class Collect : public mcs51::SerialSink {
public:
  void Put(uint8_t b) override { text += static_cast<char>(b); }
  std::string text;
};

TEST(Core, SerialBytesReachTheSinkAndTiFollowsTheFrame) {
  // MOV SBUF,#'A'; JNB TI,$
  Harness h({0x75, 0x99, 'A', 0x30, 0x99, 0xFD});
  Collect sink;
  h.cpu.SetSerialSink(&sink);
  h.cpu.WriteSfr(0x98, 0x40); // mode 1
  h.cpu.WriteSfr(0x89, 0x20); // timer 1 mode 2, reload 0xFF: one overflow per cycle
  h.cpu.WriteSfr(0x8B, 0xFF);
  h.cpu.WriteSfr(0x8D, 0xFF);
  h.cpu.WriteSfr(0x88, 0x40);
  h.Steps(1);
  EXPECT_EQ(sink.text, "A");
  EXPECT_EQ(h.cpu.ReadSfr(0x98) & 0x02, 0);
  mcs51::RunOptions o;
  o.maxSteps = 1000;
  o.untilPc = 6;
  EXPECT_EQ(h.cpu.Run(o).reason, mcs51::StopReason::UntilPc);
  EXPECT_NEAR(static_cast<double>(h.cpu.Cycles()), 2 + 320, 4); // 10 bits of 32 overflows
}

// --- run control -------------------------------------------------------------

TEST(Core, BreakpointStopsBeforeItsInstructionButNotAtTheStart) {
  Harness h({0x04, 0x04, 0x04, 0x80, 0xFB}); // INC A x3; SJMP 0
  h.cpu.SetBreakpoint(0x02);
  mcs51::RunOptions o;
  o.breakpoints = true;
  o.maxSteps = 100;
  auto r = h.cpu.Run(o);
  EXPECT_EQ(r.reason, mcs51::StopReason::Breakpoint);
  EXPECT_EQ(h.cpu.Pc(), 0x02);
  EXPECT_EQ(h.cpu.Acc(), 2);
  r = h.cpu.Run(o); // starts on the breakpoint: executes it, loops round to it again
  EXPECT_EQ(r.reason, mcs51::StopReason::Breakpoint);
  EXPECT_EQ(r.steps, 4u);
  EXPECT_EQ(h.cpu.Acc(), 5);
}

TEST(Core, SelfJumpEndsARunOnlyWhenNoInterruptCanLeaveIt) {
  Harness h({0x80, 0xFE});
  mcs51::RunOptions o;
  o.stopOnSelfJump = true;
  o.maxSteps = 1000;
  EXPECT_EQ(h.cpu.Run(o).reason, mcs51::StopReason::SelfJump);
  h.cpu.WriteSfr(0xA8, 0x82); // EA and ET0: a timer could still interrupt
  auto r = h.cpu.Run(o);
  EXPECT_EQ(r.reason, mcs51::StopReason::StepLimit);
  EXPECT_EQ(r.steps, 1000u);
}

// main at 0x50: timer 0 mode 2 reloading 0x00, EA+ET0, TR0, then SJMP $
// (or AJMP $ / LJMP $) at 0x40; the handler at 0x0B counts in 0x30.
std::vector<uint8_t> WaitingProgram(std::vector<uint8_t> selfJump) {
  std::vector<uint8_t> c(0x100, 0);
  const uint8_t main[] = {0x75, 0x89, 0x02,  // MOV TMOD,#02
                          0x75, 0xA8, 0x82,  // MOV IE,#82
                          0xD2, 0x8C,        // SETB TR0
                          0x02, 0x00, 0x40}; // LJMP 0x40
  c[0] = 0x02, c[1] = 0x00, c[2] = 0x50;     // LJMP 0x50
  std::copy(std::begin(main), std::end(main), c.begin() + 0x50);
  c[0x0B] = 0x05, c[0x0C] = 0x30, c[0x0D] = 0x32; // INC 0x30; RETI
  std::copy(selfJump.begin(), selfJump.end(), c.begin() + 0x40);
  return c;
}

TEST(Core, SkippingAnIdleJumpToItselfEqualsRunningIt) {
  for (auto jump : {std::vector<uint8_t>{0x80, 0xFE}, std::vector<uint8_t>{0x01, 0x40},
                    std::vector<uint8_t>{0x02, 0x00, 0x40}}) {
    Harness stepped(WaitingProgram(jump)), skipped(WaitingProgram(jump));
    mcs51::RunOptions o;
    o.untilPc = 0x0B;
    o.maxSteps = 100000;
    uint64_t skippedCycles = 0;
    for (int i = 0; i < 5; ++i) {
      ASSERT_EQ(stepped.cpu.Run(o).reason, mcs51::StopReason::UntilPc);
      mcs51::RunResult r;
      do {
        skippedCycles += skipped.cpu.SkipIdle(UINT64_MAX);
        o.maxSteps = 3;
        r = skipped.cpu.Run(o);
      } while (r.reason != mcs51::StopReason::UntilPc);
      o.maxSteps = 100000;
      EXPECT_EQ(skipped.cpu.Cycles(), stepped.cpu.Cycles()) << int(jump[0]) << " entry " << i;
      EXPECT_EQ(skipped.cpu.Steps(), stepped.cpu.Steps());
      EXPECT_EQ(skipped.cpu.ReadSfr(0x8A), stepped.cpu.ReadSfr(0x8A)); // TL0
      EXPECT_EQ(skipped.cpu.ReadIdata(0x30), i);
    }
    EXPECT_GT(skippedCycles, 4u * 200); // most of each 256-cycle period
  }
}

TEST(Core, IdleForeverOnlyWhenNoInterruptCanCome) {
  Harness h(WaitingProgram({0x80, 0xFE}));
  h.cpu.SetPc(0x40);
  EXPECT_TRUE(h.cpu.IdleForever());       // EA off
  EXPECT_EQ(h.cpu.SkipIdle(1000), 1000u); // whole rounds, nothing to wait for
  h.cpu.WriteSfr(0xA8, 0x82);
  EXPECT_TRUE(h.cpu.IdleForever()) << "timer 0 is not running";
  h.cpu.WriteSfr(0x88, 0x10); // TR0
  EXPECT_FALSE(h.cpu.IdleForever());
  h.cpu.SetPc(0x0B); // not a jump to itself
  EXPECT_EQ(h.cpu.SkipIdle(1000), 0u);
}

// 128 KiB of code: CBANK (0xB1) selects the 64 KiB page the CPU fetches
// from; breakpoints are by code address, page << 16 | address.
TEST(Core, BankedCodeFetchesFromTheSelectedPageAndBreaksPerPage) {
  std::vector<uint8_t> code(0x20000, 0x00);
  code[0x0000] = 0x75, code[0x0001] = 0xB1, code[0x0002] = 0x01; // MOV CBANK,#1
  code[0x0003] = 0x74, code[0x0004] = 0x55;                      // page 0: MOV A,#55h
  code[0x10003] = 0x04;                                          // page 1: INC A
  code[0x10004] = 0x80, code[0x10005] = 0xFD;                    // SJMP 0x0003
  mcs51::Cpu cpu;
  cpu.AttachCode(code.data(), static_cast<uint32_t>(code.size()));
  cpu.Reset();
  EXPECT_EQ(cpu.CodeSpace(), 0x20000u);
  cpu.SetBreakpoint(0x0003);  // page 0: never reached
  cpu.SetBreakpoint(0x10004); // page 1
  mcs51::RunOptions o;
  o.breakpoints = true;
  o.maxSteps = 100;
  EXPECT_EQ(cpu.Run(o).reason, mcs51::StopReason::Breakpoint);
  EXPECT_EQ(cpu.Pc(), 0x0004);
  EXPECT_EQ(cpu.CodeAddress(), 0x10004u);
  EXPECT_EQ(cpu.Acc(), 1);
  cpu.Reset(); // CBANK back to page 0
  cpu.Step();
  EXPECT_EQ(cpu.CodeAddress(), 0x10003u);
  cpu.WriteSfr(0xB1, 0x00); // a debugger switches the page too
  cpu.Step();
  EXPECT_EQ(cpu.Acc(), 0x55);
}

TEST(Core, HaltFlagStopsARun) {
  Harness h({0x80, 0xFE});
  std::atomic<bool> halt{true};
  mcs51::RunOptions o;
  o.halt = &halt;
  EXPECT_EQ(h.cpu.Run(o).reason, mcs51::StopReason::Halted);
  EXPECT_EQ(h.cpu.Steps(), 0u);
}

TEST(Core, ResetRestoresRegistersButKeepsRam) {
  Harness h({0x75, 0x81, 0x50, 0x75, 0x30, 0x77});
  h.Steps(2);
  h.cpu.Reset();
  EXPECT_EQ(h.cpu.Sp(), 0x07);
  EXPECT_EQ(h.cpu.ReadSfr(0x90), 0xFF);
  EXPECT_EQ(h.cpu.Pc(), 0);
  EXPECT_EQ(h.cpu.ReadIdata(0x30), 0x77);
  EXPECT_EQ(h.cpu.Cycles(), 0u);
}

} // namespace
