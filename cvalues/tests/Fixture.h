/*
 * A fake target and a test fixture for values.c. FakeMemory keeps internal RAM, the SFRs, XDATA
 * (which PDATA shares) and code as plain arrays, and picks R0-R7 from the bank that its own PSW
 * byte selects. ValuesTest loads values.cdb once per process and builds Values and an Evaluator
 * over that fake memory. SetUp fills each variable at the address the debug information gives it,
 * encoding values by hand from the C layouts, then sets the registers and PC. Show evaluates one
 * expression in the current scope and returns its formatted text, or "error: " followed by the
 * reason.
 */
#pragma once
// The debug information of tests/c_programs/values.c and a target memory
// holding what its main() leaves when it calls stop_here(), written here
// from the C source's own layout (not through the code under test).
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cvalues/Expression.h"
#include "cvalues/Value.h"
#include "debuginfo/DebugInfo.h"

namespace cvalues::testing {

class FakeMemory : public Memory {
public:
  // Addresses 0x00-0x7F serve both d: and i:; 0x80-0xFF are reached only through i:.
  std::array<uint8_t, 256> iram{};
  // The SFRs at 0x80-0xFF, indexed from 0x80.
  std::array<uint8_t, 128> sfr{};
  // The high byte of every address is dropped, so a write beyond 64 KiB wraps instead of growing
  // the vector.
  std::vector<uint8_t> xdata = std::vector<uint8_t>(0x10000);
  std::vector<uint8_t> code = std::vector<uint8_t>(0x10000);
  uint16_t pc = 0;
  // Incremented once per Read call, including calls that fail the range check.
  int reads = 0;
  // When set, every Write call fails with a fixed reason and leaves memory unchanged.
  bool failWrites = false;

  uint8_t* Byte(Space space, uint32_t a) {
    switch (space) {
    case Space::Code:
      return &code[a & 0xFFFF];
    case Space::Xdata:
      return &xdata[a & 0xFFFF];
    case Space::Pdata:
      // PDATA is the first 256 bytes of XDATA, so p:0x00FF and x:0x00FF are the same byte.
      return &xdata[a & 0xFF];
    case Space::Data:
      // In d: an address from 0x80 reaches an SFR, while i: with the same address reaches upper
      // internal RAM.
      return a >= 0x80 ? &sfr[(a - 0x80) & 0x7F] : &iram[a];
    case Space::Idata:
      return &iram[a & 0xFF];
    }
    return nullptr;
  }
  bool Read(Space space, uint32_t address, uint32_t count, std::vector<uint8_t>* out) override {
    ++reads;
    out->clear();
    // Out-of-range reads fail as a whole and leave out empty. Writes have no such check and rely
    // on Byte's masking.
    if (address + count > SpaceSize(space))
      return false;
    for (uint32_t i = 0; i < count; ++i)
      out->push_back(*Byte(space, address + i));
    return true;
  }
  bool Write(Space space, uint32_t address, const std::vector<uint8_t>& bytes,
             std::string* error) override {
    if (failWrites) {
      *error = "the probe refused the write";
      return false;
    }
    for (size_t i = 0; i < bytes.size(); ++i)
      *Byte(space, address + static_cast<uint32_t>(i)) = bytes[i];
    return true;
  }
  uint8_t* RegisterByte(Reg reg) {
    // Ordered like Reg after R7: A, B, DPL, DPH, SP, PSW.
    static const uint8_t kSfr[] = {0xE0, 0xF0, 0x82, 0x83, 0x81, 0xD0};
    if (reg <= Reg::R7)
      return &iram[((sfr[0xD0 - 0x80] >> 3) & 3) * 8 + static_cast<int>(reg)];
    return &sfr[kSfr[static_cast<int>(reg) - static_cast<int>(Reg::A)] - 0x80];
  }
  std::optional<uint8_t> ReadRegister(Reg reg) override { return *RegisterByte(reg); }
  bool WriteRegister(Reg reg, uint8_t value, std::string*) override {
    *RegisterByte(reg) = value;
    return true;
  }
  std::optional<uint16_t> ReadPc() override { return pc; }
  bool WritePc(uint16_t value, std::string*) override {
    pc = value;
    return true;
  }
};

inline const debuginfo::DebugInfo& ValuesProgram() {
  // The static local loads the file once and shares it across every test in the process.
  static const debuginfo::LoadResult loaded =
      debuginfo::LoadCdbFile(std::filesystem::path(CVALUES_PROGRAMS_DIR) / "values" / "values.cdb");
  // EXPECT, because an ASSERT cannot return from a function that returns a value.
  EXPECT_TRUE(loaded.ok) << loaded.error;
  return loaded.info;
}

class ValuesTest : public ::testing::Test {
public:
  const debuginfo::DebugInfo& info = ValuesProgram();
  FakeMemory memory;
  // Members are initialized in declaration order, so info and memory exist before Values takes
  // references to them, and values exists before the Evaluator.
  Values values{info, memory};
  Evaluator evaluator{values};
  Scope scope;

  // Globals are looked up first, then file statics of the values module. The result is 0 after a
  // failed expectation, so the test goes on, but writes to the wrong place.
  uint32_t Address(const char* name) {
    const auto* s = info.GlobalNamed(name);
    if (s == nullptr)
      s = info.FileStaticNamed("values", name);
    EXPECT_TRUE(s != nullptr && s->address) << name;
    return s != nullptr && s->address ? *s->address : 0;
  }
  // Little-endian, size bytes. Writing through Byte applies the fake's address masking.
  void Put(Space space, uint32_t address, uint64_t value, int size) {
    for (int i = 0; i < size; ++i)
      *memory.Byte(space, address + i) = static_cast<uint8_t>(value >> (8 * i));
  }
  void PutFloat(Space space, uint32_t address, float f) {
    uint32_t raw;
    // memcpy takes the float's bit pattern without an aliasing cast.
    std::memcpy(&raw, &f, 4);
    Put(space, address, raw, 4);
  }

  void SetUp() override {
    ASSERT_TRUE(info.FunctionNamed("main") && info.FunctionNamed("main")->start);
    // Names as main sees them where it calls stop_here().
    const auto* main = info.FunctionNamed("main");
    // Scope sits at main's end, innermost, where its locals such as i are visible.
    scope.frame = {*main->end, true};
    scope.lookupPc = *main->end;
    const Space X = Space::Xdata, D = Space::Data;
    // struct cell {unsigned char tag; int weight; unsigned char spare;}: 4 bytes
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t at = Address("cells") + i * 4;
      Put(X, at, i, 1);
      Put(X, at + 1, static_cast<uint16_t>(static_cast<int>(i * 3) - 100), 2);
      Put(X, at + 3, 255 - i, 1);
    }
    // struct node {int value; struct node *next (generic); __xdata struct node *xnext;}: 7 bytes
    const uint32_t nodes = Address("nodes");
    const int nodeValues[] = {10, -20, 30};
    for (uint32_t i = 0; i < 3; ++i) {
      // next links node i to node (i + 1) % 3. xnext does the same except for nodes[2], whose
      // xnext is 0.
      uint32_t at = nodes + i * 7, next = nodes + ((i + 1) % 3) * 7;
      Put(X, at, static_cast<uint16_t>(nodeValues[i]), 2);
      Put(X, at + 2, next, 2); // tag 0x00: XDATA
      Put(X, at + 4, 0x00, 1);
      Put(X, at + 5, i == 2 ? 0 : next, 2);
    }
    Put(X, Address("ubig"), 0xFEDCBA9876543210ull, 8);
    Put(X, Address("xbyte"), 0xA5, 1);
    Put(Space::Idata, Address("ibyte"), 0x5A, 1);
    Put(Space::Pdata, Address("pbyte"), 0x3C, 1);
    Put(Space::Code, Address("ctable"), 0x090807, 3);
    // struct outer {struct inner in; struct inner pair[2]; long tail;},
    // struct inner {unsigned char a; int b;}
    const uint32_t nest = Address("nest");
    Put(D, nest, 'N', 1);
    Put(D, nest + 1, static_cast<uint16_t>(-1234), 2);
    Put(D, nest + 3, 1, 1);
    Put(D, nest + 4, 1000, 2);
    Put(D, nest + 6, 2, 1);
    Put(D, nest + 7, static_cast<uint16_t>(-2000), 2);
    Put(D, nest + 9, static_cast<uint32_t>(-123456789), 4);
    Put(D, Address("num"), 0x40490FDB, 4);
    // low:3 mid:5 in the first byte, sign:4 high:4 in the second.
    Put(D, Address("bits"), 5 | 17 << 3 | (0xD | 9 << 4) << 8, 2);
    PutFloat(D, Address("temperature"), -40.25f);
    Put(D, Address("big"), static_cast<uint64_t>(-1234567890123LL), 8);
    Put(D, Address("ok"), 1, 1);
    Put(D, Address("colour"), 6, 1);
    // A bit's address is a bit number. Bit n lives in byte 0x20 + n / 8 at position n % 8.
    Put(D, 0x20 + Address("flag_bit") / 8, 1u << (Address("flag_bit") % 8), 1);
    Put(D, Address("operation"), *info.FunctionNamed("add")->start, 2);
    // Three bytes: the 16-bit address, then the tag in the top byte.
    auto generic = [&](const char* name, uint32_t address, uint8_t tag) {
      Put(D, Address(name), address | tag << 16, 3);
    };
    generic("gptr_x", Address("xbyte"), 0x00);
    generic("gptr_d", Address("dbyte"), 0x40);
    generic("gptr_i", Address("ibyte"), 0x40);
    generic("gptr_p", Address("pbyte"), 0x60);
    generic("gptr_c", Address("ctable"), 0x80);
    Put(D, Address("xptr"), Address("xbyte"), 2);
    Put(D, Address("dptr_to"), Address("dbyte"), 1);
    Put(D, Address("iptr"), Address("ibyte"), 1);
    Put(D, Address("pptr"), Address("pbyte"), 1);
    Put(D, Address("cptr"), Address("ctable"), 2);
    Put(D, Address("file_static"), 322, 2);
    Put(D, Address("dbyte"), 0xC3, 1);
    // i is main's local, not a global, so its address comes from a scoped lookup at the stop's pc.
    const auto* i = info.Lookup("i", scope.lookupPc);
    ASSERT_TRUE(i != nullptr && i->address);
    Put(D, *i->address, 256, 2);
    // Registers: bank 1 selected, r3 = 0x33 there; A, B, DPTR, SP, PC.
    memory.sfr[0xD0 - 0x80] = 0x08 | 0x80 | 0x01; // CY, RS0, P
    memory.iram[8 + 3] = 0x33;
    memory.sfr[0xE0 - 0x80] = 0x12;
    memory.sfr[0xF0 - 0x80] = 0x34;
    memory.sfr[0x82 - 0x80] = 0x78;
    memory.sfr[0x83 - 0x80] = 0x56;
    memory.sfr[0x81 - 0x80] = 0x61;
    memory.pc = 0x0123;
  }

  // Format is reached only on success. A failed evaluation returns the Evaluator's reason with the
  // prefix "error: ".
  std::string Show(const std::string& expression) {
    std::string error;
    auto value = evaluator.Evaluate(expression, scope, &error);
    if (!value)
      return "error: " + error;
    return values.Format(*value);
  }
};

} // namespace cvalues::testing
