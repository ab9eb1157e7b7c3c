// The driver's rules on its own parts, each test with fresh parts of its own
// and a fake target behind the debug port: the memory block table, the cache
// and the hardware breakpoint stack. No global record, no export.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "AgdiHost.h"
#include "Breakpoints.h"
#include "DriverState.h"
#include "FakeTarget.h"
#include "LastErrorRequest.h"
#include "Memory.h"
#include "MessageBoxLog.h"
#include "TempDir.h"

namespace {

using drivertest::BreakpointList;
using drivertest::Target;
using vantor::MemoryCache;

struct IndexCase {
  uint32_t address;
  uint32_t block, offset;
};

TEST(DriverParts, BlocksAndOffsetsOfEachSpace) {
  const IndexCase cases[] = {
      {0x01012345u, 0x101, 0x2345}, // XDATA page 1
      {0xFE000012u, 0x100, 0x12},   // PDATA shares XDATA page 0
      {0x01000012u, 0x100, 0x12},
      {0xF000007Fu, 0x201, 0x7F}, // DATA below 0x80 and IDATA share a block
      {0xF3000010u, 0x201, 0x10},
      {0xF0000080u, 0x200, 0x80},   // the SFRs
      {0xFF010234u, 0x001, 0x0234}, // CODE bank 1
      {0x00001234u, 0x000, 0x1234}, // no space byte: as CODE
  };
  for (const IndexCase& c : cases) {
    EXPECT_EQ(vantor::BlockIndex(c.address), c.block) << std::hex << c.address;
    EXPECT_EQ(vantor::BlockOffset(c.address), c.offset) << std::hex << c.address;
  }
}

// The driver keeps bits 0xA007 of a word and ORs the host's value in; a
// range never runs past the block.
TEST(DriverParts, AttributeWordsKeepTheDriversBits) {
  auto memory = std::make_unique<MemoryCache>();
  vantor::SetAttributes(*memory, 0xFF000000u, 0x10, 2, 0x0008 | 0x8000 | 0x0040);
  vantor::SetAttributes(*memory, 0xFF000000u, 0x10, 1, 0x0100);
  EXPECT_EQ(*vantor::AttributeOf(*memory, 0xFF000010u), 0x8000 | 0x0100);
  EXPECT_EQ(*vantor::AttributeOf(*memory, 0xFF000011u), 0x8000 | 0x0040 | 0x0008);
  EXPECT_EQ(vantor::AttributeOf(*memory, 0xFF010000u), nullptr) << "bank 1 was never created";
  vantor::SetAttributes(*memory, 0xFF000000u, vantor::kBlockWords - 1, 100, 7);
  EXPECT_EQ(memory->blocks[0].attributes[vantor::kBlockWords - 1], 7);
}

class CacheRules : public ::testing::Test {
protected:
  void SetUp() override {
    link_.debugPort = &target_;
    link_.request = &lastError_;
    mcu_.CodeSize = 0x10000;
    mcu_.EepromSize = 0x400;
    vantor::SetAttributes(*memory_, 0xF0000000u, 0, 0x100, 7);
    vantor::SetAttributes(*memory_, 0xF0000080u, 0x80, 0x80, 7);
    vantor::SetAttributes(*memory_, 0x01000000u, 0, 0x10000, 7);
    for (int i = 0; i < 256; ++i)
      target_.ram[i] = static_cast<uint8_t>(i);
  }
  uint32_t Write(uint32_t address, std::vector<uint8_t> bytes) {
    return vantor::WriteTargetMemory(*memory_, registers_, link_, mcu_, address, bytes.data(),
                                     static_cast<uint32_t>(bytes.size()));
  }
  // Whether a read of the range went to the target.
  bool ReadsTarget(uint32_t address, uint32_t length) {
    target_.ClearLog();
    std::vector<uint8_t> buffer(length);
    vantor::ReadTargetMemory(*memory_, link_, mcu_, address, buffer.data(), length);
    return !target_.Log().empty();
  }

  std::unique_ptr<MemoryCache> memory_ = std::make_unique<MemoryCache>();
  vantor::RegisterState registers_;
  vantor::ProbeLink link_;
  McuDescription mcu_;
  Target target_;
  drivertest::LastErrorRequest lastError_;
};

// Only DATA below 0x80 and PDATA are served from the cache, and only bytes
// written through it.
TEST_F(CacheRules, WhatTheCacheServes) {
  ASSERT_EQ(Write(0xF0000020u, std::vector<uint8_t>(0x60, 0x11)), 0u);
  ASSERT_EQ(Write(0xF0000090u, {0x22}), 0u);
  ASSERT_EQ(Write(0xF3000090u, {0x33}), 0u);
  ASSERT_EQ(Write(0x01000010u, std::vector<uint8_t>(0x10, 0x44)), 0u);
  struct Case {
    const char* what;
    uint32_t address, length;
    bool target;
  } cases[] = {
      {"DATA written", 0xF0000020u, 0x60, false},
      {"DATA up to 0x7F", 0xF0000070u, 0x10, false},
      {"DATA running past 0x7F", 0xF0000070u, 0x20, true},
      {"DATA never written", 0xF0000010u, 1, true},
      {"an SFR written", 0xF0000090u, 1, true},
      {"IDATA written", 0xF3000090u, 1, true},
      {"PDATA written as XDATA page 0", 0xFE000010u, 0x10, false},
      {"XDATA written", 0x01000010u, 0x10, true},
      {"CODE", 0xFF000000u, 4, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ReadsTarget(c.address, c.length), c.target) << c.what;
}

TEST_F(CacheRules, AnUnknownSpaceIsRefusedAndAnInvalidatedByteIsReadAgain) {
  target_.ClearLog();
  EXPECT_EQ(Write(0x42000030u, {0x66}), 1u) << "refused: the result stays the length";
  EXPECT_TRUE(target_.Log().empty()) << "nothing sent for an unknown space";
  ASSERT_EQ(Write(0xF0000030u, {0x55}), 0u);
  ASSERT_FALSE(ReadsTarget(0xF0000030u, 1));
  vantor::InvalidateRange(*memory_, 0xF0000030u, 1);
  EXPECT_TRUE(ReadsTarget(0xF0000030u, 1));
}

TEST_F(CacheRules, WritesThatTouchTheRegistersClearTheRegisterCache) {
  struct Case {
    uint32_t address, length;
    bool clears;
  } cases[] = {
      {0xF0000000u, 1, true},  {0xF000001Fu, 1, true},  {0xF3000018u, 4, true},
      {0xF0000020u, 1, false}, {0xF0000081u, 1, true},  {0xF00000D0u, 1, true},
      {0xF00000E0u, 1, true},  {0xF0000084u, 8, false}, {0xF0000070u, 0x20, false},
      {0x01000000u, 1, false}, {0xF3000081u, 1, false},
  };
  for (const Case& c : cases) {
    registers_.registerCacheValid = true;
    Write(c.address, std::vector<uint8_t>(c.length, 0));
    EXPECT_EQ(!registers_.registerCacheValid, c.clears) << std::hex << c.address;
  }
}

class StackRules : public ::testing::Test {
protected:
  vantor::HardwareBreakpoints Hardware(int32_t capacity) { return {state_, &target_, capacity}; }
  std::vector<std::string> Requests(const char* prefix) {
    std::vector<std::string> out;
    for (const auto& entry : target_.Log())
      if (entry.rfind(prefix, 0) == 0)
        out.push_back(entry);
    return out;
  }

  testsupport::TempDir dir_{"driver_parts"};
  testsupport::MessageBoxLog boxes_{dir_.Path()};
  vantor::BreakpointState state_;
  vantor::HostBinding host_;
  Target target_;
  BreakpointList list_;
};

// Two installs in a row install once; removal pops what was pushed, in
// reverse, with the numbers it was set under.
TEST_F(StackRules, InstallOnceRemoveWhatWasInstalled) {
  host_.breakpointListHead = list_.Head();
  list_.Add(0xFF000100u);
  list_.Add(0xFF000200u, false);
  list_.Add(0xFF010300u);
  auto hw = Hardware(4);
  ASSERT_TRUE(vantor::SyncBreakpoints(hw, host_, true));
  ASSERT_TRUE(vantor::SyncBreakpoints(hw, host_, true));
  EXPECT_EQ(Requests("Set"),
            (std::vector<std::string>{"SetBreakpoint 0x100 1", "SetBreakpoint 0x10300 2"}));
  ASSERT_TRUE(vantor::SyncBreakpoints(hw, host_, false));
  EXPECT_EQ(Requests("Clear"),
            (std::vector<std::string>{"ClearBreakpoint 0x10300 2", "ClearBreakpoint 0x100 1"}));
  EXPECT_TRUE(state_.breakpointStack.empty());
}

// More than the chip has: the message once until a push succeeds again; the
// extra entries are never sent to the probe and leave without a request.
TEST_F(StackRules, TooManyBreakpoints) {
  const std::string box = "ERROR\tThere are too many breakpoints!\\nThe current number of "
                          "breakpoints supported is 2.\\nPlease reduce the number of breakpoints "
                          "in order to run correctly!";
  host_.breakpointListHead = list_.Head();
  for (uint32_t a : {0x100u, 0x200u, 0x300u})
    list_.Add(0xFF000000u | a);
  auto hw = Hardware(2);
  EXPECT_FALSE(vantor::SyncBreakpoints(hw, host_, true));
  EXPECT_EQ(boxes_.Take(), testsupport::Lines{box});
  ASSERT_TRUE(vantor::SyncBreakpoints(hw, host_, false));
  EXPECT_EQ(Requests("Clear").size(), 2u) << "the third was never set";
  EXPECT_TRUE(state_.breakpointStack.empty());
  // Two pushes succeed before the third fails again: shown again.
  EXPECT_FALSE(vantor::SyncBreakpoints(hw, host_, true));
  EXPECT_EQ(boxes_.Take(), testsupport::Lines{box});
}

TEST_F(StackRules, ARefusedBreakpointIsNotKept) {
  host_.breakpointListHead = list_.Head();
  list_.Add(0xFF000100u);
  target_.dead = true;
  EXPECT_FALSE(vantor::SyncBreakpoints(Hardware(4), host_, true));
  EXPECT_TRUE(state_.breakpointStack.empty());
  EXPECT_EQ(boxes_.Take(), testsupport::Lines{"ERROR\tFailed to set breakpoint! \\n please check "
                                              "the connection between the emulator and the "
                                              "chip!"});
}

} // namespace
