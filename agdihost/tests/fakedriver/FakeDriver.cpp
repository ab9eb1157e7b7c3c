// A stand-in for Vantor8051 with the same exports, for testing hosts alone:
// it reports through the host's window messages what the host bound, handed
// over and put into its breakpoint records, keeps memories and registers in
// arrays and "runs" by jumping to the first enabled breakpoint.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "AgdiHost.h"
#include "ModuleExport.h"
#include "platform/HostWindow.h"

namespace {

// The bindings the host hands over through AG_Init, kept for every later export; g_window is
// cleared at the end so nothing is sent to a stale window.
platform::WindowHandle g_window = nullptr;
uint32_t g_message = 0;
agdi::HostCallbackFn g_callback = nullptr;
// Points at the host's own list head, read again on every walk, so whatever the host has changed
// in its records shows up in the next walk.
void** g_bpHead = nullptr;
uint32_t* g_pcVariable = nullptr;
bool g_debugRequested = false;
bool g_started = false;
// Each AG_Init code in call order as four hex digits; printed at the start and cleared at the end,
// so a test can check the binding order.
std::string g_order;
// Atomic because the stop request sets it from another thread while a run polls it.
std::atomic<bool> g_stop{false};

// CODE and XDATA hold 64 KiB each; DATA, IDATA and the SFRs hold 256 bytes each, and the SFR array
// is indexed by the full DATA offset.
uint8_t g_code[0x10000], g_xdata[0x10000], g_data[0x100], g_idata[0x100], g_sfr[0x100];
uint8_t g_regs[8];
uint16_t g_dptr = 0, g_pc = 0;
// One attribute word per CODE offset; every bank folds onto the same 64 KiB, because addresses are
// masked with 0xFFFF.
uint16_t g_attr[0x10000];

// Texts go to the host's window under the bound message number; kind lets a download's texts be
// marked apart from other texts.
void Print(const std::string& text, uintptr_t kind = agdi::kMessageText) {
  platform::SendToWindow(g_window, g_message, kind, reinterpret_cast<intptr_t>(text.c_str()));
}

// The format attribute lets GCC and Clang check the arguments against the format string.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Output is cut at 511 characters by the fixed buffer.
std::string Format(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

// The function behind the menu entry; its text lets a host test see that CallMenu reached it.
void UpdateFlash() {
  Print("fake: Update Flash called\n");
}
void NoOp() {}

// Two entries: the real one, and after it a terminator whose first word is 0xFFFFFFFF.
struct MenuEntry {
  uint8_t bytes[agdi::kMenuEntrySize * 2];
} g_menu;
const char kUpdateFlash[] = "Update Flash";

// The register view: group table and three items (r0, dptr, PC).
uint8_t g_groups[2 * agdi::kRegGroupEntrySize];
// Item storage for the three items that MakeItem fills in.
uint8_t g_items[3 * agdi::kRegItemSize];
agdi::RegisterViewDescription g_view;

// The name is copied with at most 16 characters, into the item's name field.
void MakeItem(int index, uint16_t number, const char* name) {
  uint8_t* item = g_items + index * agdi::kRegItemSize;
  item[0] = 1;
  agdi::Write<uint16_t>(item, agdi::kRegItemNumberOffset, number);
  std::strncpy(reinterpret_cast<char*>(item + agdi::kRegItemNameOffset), name, 16);
}

// A refresh only prints a line; for any other code the item's text is formatted by its number, and
// any number other than 0 and 0x13 shows the PC.
void Getter(uint8_t* item, uint32_t code) {
  if (code == agdi::kRegGetRefresh) {
    Print("fake: register view refreshed\n");
    return;
  }
  uint16_t number = agdi::Read<uint16_t>(item, agdi::kRegItemNumberOffset);
  char* text = reinterpret_cast<char*>(item + agdi::kRegItemTextOffset);
  if (number == 0)
    std::snprintf(text, 32, "0x%02x", g_regs[0]);
  else if (number == 0x13)
    std::snprintf(text, 32, "0x%04x", g_dptr);
  else
    std::snprintf(text, 32, "0x%04x", g_pc);
}

// Only r0 and the 0x13 item (dptr) can be written; the dptr value is built from two bytes, low
// byte first, and for any other item 0 is returned as a refusal.
uint32_t Setter(uint8_t* item, const void* value) {
  uint16_t number = agdi::Read<uint16_t>(item, agdi::kRegItemNumberOffset);
  const auto* bytes = static_cast<const uint8_t*>(value);
  if (number == 0)
    g_regs[0] = bytes[0];
  else if (number == 0x13)
    g_dptr = static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
  else
    return 0;
  return 1;
}

// The space comes from the top byte of the tagged address and the offset from its low 16 bits.
// DATA offsets from 0x80 select the SFR array at the same index, so DATA 0xE0 reads g_sfr[0xE0],
// the byte that AG_RegAcc uses for kRegAcc. Any other space gives null.
uint8_t* Space(uint32_t address, uint32_t* offset) {
  *offset = address & 0xFFFF;
  switch (address >> 24) {
  case agdi::kSpaceXdata:
    return g_xdata;
  case agdi::kSpaceData:
    *offset &= 0xFF;
    return *offset >= 0x80 ? g_sfr : g_data;
  case agdi::kSpaceIdata:
    *offset &= 0xFF;
    return g_idata;
  case agdi::kSpaceCode:
    return g_code;
  default:
    return nullptr;
  }
}

// Gives the host's current-PC variable a CODE-tagged address, after every export that moves the
// PC.
void SetPcVariable() {
  *g_pcVariable = agdi::TagAddress(agdi::kSpaceCode, g_pc);
}

} // namespace

// Only the low 16 bits select the request; each is logged into g_order before it is handled.
PROBEX_EXPORT uint32_t AG_Init(uint32_t code, void* argument) {
  code &= 0xFFFF;
  char hex[8];
  std::snprintf(hex, sizeof hex, "%04X ", code);
  g_order += hex;
  switch (code) {
  case agdi::kInitParentWindow:
    g_window = argument;
    return 0;
  case agdi::kInitMessageNumber:
    g_message = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(argument));
    return 0;
  case agdi::kInitCallback:
    g_callback = reinterpret_cast<agdi::HostCallbackFn>(argument);
    return 0;
  case agdi::kInitBreakpointList:
    g_bpHead = static_cast<void**>(argument);
    return 0;
  case agdi::kInitCurrentPc:
    g_pcVariable = static_cast<uint32_t*>(argument);
    return 0;
  // Writes one entry and the terminator, then hands the host a pointer to the table through
  // argument.
  case agdi::kInitMenu:
    agdi::Write<uint32_t>(g_menu.bytes, agdi::kMenuTypeOffset, 1);
    agdi::Write<const char*>(g_menu.bytes, agdi::kMenuTextOffset, kUpdateFlash);
    agdi::Write<agdi::MenuFunction>(g_menu.bytes, agdi::kMenuFunctionOffset, &UpdateFlash);
    agdi::Write<uint32_t>(g_menu.bytes + agdi::kMenuEntrySize, 0, 0xFFFFFFFFu);
    *static_cast<void**>(argument) = g_menu.bytes;
    return 0;
  // Marks the coming start as a debug start and hands back a function that does nothing as the
  // debug function.
  case agdi::kInitDebugRequest:
    g_debugRequested = true;
    *static_cast<void**>(argument) = reinterpret_cast<void*>(&NoOp);
    return 0;
  // Reads the device text and the MCU name from the information the host fills in. A text that
  // does not start with "Kyra" is refused with 1. The MCU "LOSTME" posts the lost notice and skips
  // the register view.
  case agdi::kInitStart: {
    uint8_t info[agdi::kDeviceInfoSize] = {};
    g_callback(agdi::kCallbackDeviceInfo, info);
    std::string text(reinterpret_cast<char*>(info));
    std::string mcu(reinterpret_cast<char*>(info + agdi::kDeviceInfoMcuOffset));
    Print("fake: order " + g_order + "\n");
    Print("fake: device \"" + text + "\" mcu \"" + mcu + "\" debug " +
          (g_debugRequested ? "1" : "0") + "\n");
    if (text.rfind("Kyra", 0) != 0)
      return 1;
    g_started = true;
    g_pc = 0;
    if (mcu == "LOSTME") {
      platform::PostToWindow(g_window, g_message, agdi::kMessageLost, 0);
      return 0;
    }
    MakeItem(0, 0, "r0");
    MakeItem(1, 0x13, "dptr");
    MakeItem(2, 0x14, "PC  $");
    g_view = {2, 3, g_groups, g_items, &Getter, &Setter};
    g_callback(agdi::kCallbackRegisterView, &g_view);
    return 0;
  }
  // Opens the progress bar, then pulls segments from the host until it gets null or a record of
  // length 0, copying each one into CODE.
  case agdi::kInitDownload: {
    agdi::ProgressRecord progress{1, 0, 0, 100, "Download"};
    g_callback(agdi::kCallbackProgress, &progress);
    auto* segment =
        static_cast<agdi::SegmentRecord*>(g_callback(agdi::kCallbackNextSegment, nullptr));
    int count = 0;
    while (segment && segment->length) {
      Print(Format("fake: segment 0x%04X %u bytes, first 0x%02X\n", segment->address,
                   segment->length, segment->bytes[0]),
            agdi::kMessageDownloadText);
      // The copy stops at the end of the 64 KiB: a segment at 0xFFF0 with 32 bytes copies only 16.
      std::memcpy(g_code + (segment->address & 0xFFFF), segment->bytes,
                  std::min<uint32_t>(segment->length, 0x10000 - (segment->address & 0xFFFF)));
      ++count;
      segment = static_cast<agdi::SegmentRecord*>(g_callback(agdi::kCallbackNextSegment, segment));
    }
    progress.job = 2;
    g_callback(agdi::kCallbackProgress, &progress);
    // A download that had no segment at all fails with 1.
    return count ? 0 : 1;
  }
  case agdi::kInitReset:
    Print("fake: reset\n");
    return 0;
  // Clears the session state, so that a later start in the same process begins afresh.
  case agdi::kInitEnd:
    Print("fake: end\n");
    g_started = false;
    g_debugRequested = false;
    g_window = nullptr;
    g_order.clear();
    return 0;
  default:
    return 0;
  }
}

// An unknown space puts the full length in the record's result word; a write then returns
// kMemNoSpace and a read returns 0.
PROBEX_EXPORT uint32_t AG_MemAcc(uint32_t code, uint8_t* buffer, void* record, uint32_t length) {
  uint32_t address = agdi::Read<uint32_t>(record, agdi::kMemAddressOffset);
  uint32_t offset;
  uint8_t* memory = Space(address, &offset);
  uint32_t limit = (memory == g_code || memory == g_xdata) ? 0x10000 : 0x100;
  if (!memory) {
    agdi::Write<uint32_t>(record, agdi::kMemResultOffset, length);
    return code == agdi::kMemWrite ? agdi::kMemNoSpace : 0;
  }
  // Accesses are clipped at the end of the space: DATA offset 0xF0 with length 32 moves 16 bytes.
  uint32_t n = std::min(length, limit - offset);
  if ((code & 0xFFFF) == agdi::kMemRead)
    std::memcpy(buffer, memory + offset, n);
  else if ((code & 0xFFFF) == agdi::kMemWrite)
    std::memcpy(memory + offset, buffer, n);
  else
    return agdi::kMemBadCode;
  agdi::Write<uint32_t>(record, agdi::kMemResultOffset, 0);
  return 0;
}

// Only the set code is logged, in the line format the host tests compare against.
PROBEX_EXPORT uint32_t AG_MemAtt(uint32_t code, uint32_t value, void* record) {
  if (code == agdi::kMemAttSet)
    Print(Format("fake: AG_MemAtt 1 at 0x%08X count 0x%X value %u\n",
                 agdi::Read<uint32_t>(record, agdi::kRangeAddressOffset),
                 agdi::Read<uint32_t>(record, agdi::kRangeCountOffset), value));
  return 0;
}

// The value's width depends on the register: one byte for R0-R7 and ACC, two for DPTR, and four
// for the PC, which is read back tagged and written as its low 16 bits. Any other number is
// ignored, with 0 returned.
PROBEX_EXPORT uint32_t AG_RegAcc(uint32_t code, uint32_t number, void* value) {
  bool read = (code & 0xFFFF) == agdi::kRegRead;
  if (number < 8) {
    if (read)
      *static_cast<uint8_t*>(value) = g_regs[number];
    else
      g_regs[number] = *static_cast<uint8_t*>(value);
  } else if (number == agdi::kRegAcc) {
    if (read)
      *static_cast<uint8_t*>(value) = g_sfr[0xE0];
    else
      g_sfr[0xE0] = *static_cast<uint8_t*>(value);
  } else if (number == agdi::kRegDptr) {
    if (read)
      *static_cast<uint16_t*>(value) = g_dptr;
    else
      g_dptr = *static_cast<uint16_t*>(value);
  } else if (number == agdi::kRegPc) {
    if (read)
      *static_cast<uint32_t*>(value) = agdi::TagAddress(agdi::kSpaceCode, g_pc);
    else
      g_pc = static_cast<uint16_t>(*static_cast<uint32_t*>(value));
  }
  return 0;
}

PROBEX_EXPORT uint32_t AG_AllReg(uint32_t code, void*) {
  Print(Format("fake: AG_AllReg %u\n", code));
  return 0;
}

// Disable-all skips records that are already disabled and moves each enabled one's word from bit
// 0x08 to 0x40; kill-all clears both bits. The number of records touched is both printed and
// returned.
PROBEX_EXPORT uint32_t AG_BpInfo(uint32_t code, void* addressPointer) {
  uint32_t address = *static_cast<uint32_t*>(addressPointer);
  uint16_t& word = g_attr[address & 0xFFFF];
  switch (code) {
  case agdi::kBpInfoState:
    return word & 0x58;
  case agdi::kBpInfoDisableAll:
  case agdi::kBpInfoKillAll: {
    uint32_t count = 0;
    for (void* r = *g_bpHead; r; r = agdi::Read<void*>(r, agdi::kBpNextOffset)) {
      uint32_t flags = agdi::Read<uint32_t>(r, agdi::kBpFlagsOffset);
      if (code == agdi::kBpInfoDisableAll && !(flags & agdi::kBpEnabled))
        continue;
      uint16_t& w = g_attr[agdi::Read<uint32_t>(r, agdi::kBpAddressOffset) & 0xFFFF];
      w = code == agdi::kBpInfoDisableAll ? uint16_t((w & ~0x0008) | 0x0040) : uint16_t(w & ~0x0048);
      ++count;
    }
    Print(Format("fake: AG_BpInfo %u counted %u\n", code, count));
    return count;
  }
  // Turns a disabled word at this one address back into an enabled one; any other word is left as
  // it is.
  case agdi::kBpInfoEnable:
    if (word & 0x40)
      word = uint16_t((word & ~0x40) | 0x08);
    return 0;
  default:
    return 0;
  }
}

// Set and change mark the address by the record's enabled flag; kill clears both marks. The record
// is handed back.
PROBEX_EXPORT void* AG_BreakFunc(uint32_t code, uint32_t, void* addressPointer, void* record) {
  uint32_t address = *static_cast<uint32_t*>(addressPointer);
  uint16_t& word = g_attr[address & 0xFFFF];
  uint32_t flags = agdi::Read<uint32_t>(record, agdi::kBpFlagsOffset);
  if (code == agdi::kBreakSet || code == agdi::kBreakChange)
    word = (flags & agdi::kBpEnabled) ? uint16_t((word & ~0x40) | 0x08)
                                      : uint16_t((word & ~0x08) | 0x40);
  else if (code == agdi::kBreakKill)
    word = uint16_t(word & ~0x48);
  Print(Format("fake: AG_BreakFunc %u at 0x%08X\n", code, address));
  return record;
}

// A stop request only raises the flag and returns 1 at once, so it can come from another thread
// while a run polls.
PROBEX_EXPORT uint32_t AG_GoStep(uint32_t code, uint32_t count, void* addressPointer) {
  code &= 0xFFFF;
  if (code == agdi::kGoStop) {
    g_stop = true;
    return 1;
  }
  g_stop = false;
  if (code == agdi::kGoStep) {
    // A step adds the count and wraps at 16 bits.
    g_pc = static_cast<uint16_t>(g_pc + count);
  } else if (code == agdi::kGoUntil) {
    g_pc = static_cast<uint16_t>(*static_cast<uint32_t*>(addressPointer));
  } else if (code == agdi::kGoRun) {
    // The first enabled breakpoint after the PC in list order, else wait for a stop.
    std::string seen;
    // The first walk logs every record just as the host filled it in, before any is chosen.
    for (void* r = *g_bpHead; r; r = agdi::Read<void*>(r, agdi::kBpNextOffset)) {
      uint32_t flags = agdi::Read<uint32_t>(r, agdi::kBpFlagsOffset);
      uint32_t address = agdi::Read<uint32_t>(r, agdi::kBpAddressOffset);
      uint32_t remaining = agdi::Read<uint32_t>(r, agdi::kBpCountOffset);
      const char* text = agdi::Read<const char*>(r, agdi::kBpCommandOffset);
      seen += Format("[flags 0x%02X address 0x%08X count %u command %s]", flags, address, remaining,
                     text ? text : "-");
    }
    Print("fake: run sees " + (seen.empty() ? std::string("no breakpoints") : seen) + "\n");
    // A breakpoint at the PC itself is met again only when no other is
    // enabled, as in a loop that passes one place.
    uint16_t target = 0;
    bool found = false, here = false;
    for (void* r = *g_bpHead; r && !found; r = agdi::Read<void*>(r, agdi::kBpNextOffset)) {
      uint32_t flags = agdi::Read<uint32_t>(r, agdi::kBpFlagsOffset);
      uint16_t address = static_cast<uint16_t>(agdi::Read<uint32_t>(r, agdi::kBpAddressOffset));
      if (!(flags & agdi::kBpEnabled))
        continue;
      if (address != g_pc) {
        target = address;
        found = true;
      } else {
        here = true;
      }
    }
    if (!found && here) {
      target = g_pc;
      found = true;
    }
    if (found) {
      g_pc = target;
    } else {
      while (!g_stop)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      // A run ended by the stop request always leaves the PC at 0x0777, which the host test
      // checks.
      g_pc = 0x0777;
    }
  }
  // Cleared again so a stop request that arrives late cannot end the next run early.
  g_stop = false;
  SetPcVariable();
  return 0;
}

PROBEX_EXPORT uint32_t AG_HistFunc(uint32_t, int32_t, int32_t) {
  return 0;
}

PROBEX_EXPORT uint32_t AG_Serial(uint32_t, uint32_t, uint32_t, void*) {
  return 0;
}
