#pragma once
// What the IDE and the target driver exchange: the driver's exports, the
// host's callback and window messages, and the records both read. Declared
// once here for the driver (Vantor8051) and the host library that loads it
// (agdihost); every code number has its name here.
//
// The byte offsets are those of the 32-bit IDE. On a 64-bit build the offsets
// of 32-bit fields stay where they are and every field that carries a pointer
// is pointer-sized (8 bytes); records whose pointers then sit unaligned are
// described by offsets and read and written with memcpy (AgdiRead/AgdiWrite).
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace agdi {

constexpr size_t kPointerSize = sizeof(void*);

template <typename T> T Read(const void* record, size_t offset) {
  T value;
  std::memcpy(&value, static_cast<const uint8_t*>(record) + offset, sizeof(T));
  return value;
}
template <typename T> void Write(void* record, size_t offset, T value) {
  std::memcpy(static_cast<uint8_t*>(record) + offset, &value, sizeof(T));
}

// --- AG_Init codes -------------------------------------------------------
constexpr uint16_t kInitStart = 0x0100;
constexpr uint16_t kInitFeatureFirst = 0x0201;
constexpr uint16_t kInitFeatureLast = 0x0207;
constexpr uint16_t kInitMenu = 0x0307;
constexpr uint16_t kInitDebugRequest = 0x0308;
constexpr uint16_t kInitParentWindow = 0x030A;
constexpr uint16_t kInitBreakpointList = 0x030E;
constexpr uint16_t kInitCurrentPc = 0x030F;
constexpr uint16_t kInitMessageNumber = 0x0311;
constexpr uint16_t kInitCallback = 0x0312;
constexpr uint16_t kInitDownload = 0x0314;
constexpr uint16_t kInitEnd = 0x040C;
constexpr uint16_t kInitReset = 0x040D;

// --- Host callback ---------------------------------------------------------
using HostCallbackFn = void* (*)(uint32_t code, void* argument);
constexpr uint32_t kCallbackProgress = 2;
constexpr uint32_t kCallbackRegisterView = 3;
constexpr uint32_t kCallbackCommandText = 4;
constexpr uint32_t kCallbackDeviceInfo = 9;
constexpr uint32_t kCallbackNextSegment = 15;

// Callback 9: the host fills a zeroed buffer with its device information.
constexpr size_t kDeviceInfoSize = 757;
constexpr size_t kDeviceInfoTextOffset = 0; // begins with "Kyra" for our devices
constexpr size_t kDeviceInfoMcuOffset = 64; // the selected MCU's name

// Callback 15: one flash segment; length 0 ends the list.
struct SegmentRecord {
  uint32_t address;
  uint32_t length;
  const uint8_t* bytes;
};

// Callback 2: the progress bar.
constexpr uint32_t kProgressJobBegin = 1;
constexpr uint32_t kProgressJobEnd = 2;
constexpr uint32_t kProgressJobSet = 3;
struct ProgressRecord {
  uint32_t job;
  uint32_t position;
  uint32_t low;
  uint32_t high;
  const char* label;
};

// --- Window messages (all with the host's message number) -------------------
constexpr uintptr_t kMessageSerial = 3;       // lParam: SerialRecord, sent
constexpr uintptr_t kMessageLost = 5;         // lParam 0, posted
constexpr uintptr_t kMessageDownloadText = 6; // lParam: NUL-terminated text, sent
constexpr uintptr_t kMessageText = 12;        // lParam: NUL-terminated text, sent

// wParam 3: { u32 first, u32 second, 8 bytes not set, third }. The third
// argument of AG_Serial is pointer-sized here.
struct SerialRecord {
  uint32_t first;
  uint32_t second;
  uint8_t unset[8];
  uintptr_t third;
};

// --- Extension menu (AG_Init 0x0307) ------------------------------------------
// Entries of 24 bytes on the 32-bit IDE: u32 type, pointer to the text,
// pointer to the function, three u32 zero. The table ends with type -1.
constexpr size_t kMenuTypeOffset = 0;
constexpr size_t kMenuTextOffset = 4;
constexpr size_t kMenuFunctionOffset = 4 + kPointerSize;
constexpr size_t kMenuEntrySize = 4 + 2 * kPointerSize + 12;
using MenuFunction = void (*)();

// --- Host breakpoint records (list head bound with AG_Init 0x030E) -----------
constexpr size_t kBpNextOffset = 0;     // pointer to the next record
constexpr size_t kBpFlagsOffset = 8;    // bits 0-3 type, bit 4 enabled
constexpr size_t kBpAddressOffset = 12; // u32, space byte on top
constexpr size_t kBpCountOffset = 40;   // u32 remaining count
constexpr size_t kBpCommandOffset = 52; // pointer to a command text, or null
constexpr size_t kBpRecordSize = kBpCommandOffset + kPointerSize;
constexpr uint32_t kBpTypeMask = 0x0F;
constexpr uint32_t kBpTypeAddress = 0;
constexpr uint32_t kBpTypeConditional = 1;
constexpr uint32_t kBpTypeAccess = 2;
constexpr uint32_t kBpEnabled = 0x10;

// --- Memory access -----------------------------------------------------------
// AG_MemAcc address record: the address, then the operation's result value.
constexpr size_t kMemAddressOffset = 0;
constexpr size_t kMemResultOffset = 4;
// AG_MemAtt range record: the address (replaced by a pointer to its attribute
// word with code 2, hence pointer-sized), a u32 the driver zeroes, the count.
constexpr size_t kRangeAddressOffset = 0;
constexpr size_t kRangeSecondOffset = kPointerSize;
constexpr size_t kRangeCountOffset = kPointerSize + 4;
constexpr size_t kRangeRecordSize = kPointerSize + 8;

constexpr uint8_t kSpaceXdata = 0x01;
constexpr uint8_t kSpaceData = 0xF0;
constexpr uint8_t kSpaceIdata = 0xF3;
constexpr uint8_t kSpaceEeprom = 0xF8;
constexpr uint8_t kSpacePdata = 0xFE;
constexpr uint8_t kSpaceCode = 0xFF;

// An address as the host and the driver pass it: the space byte on top of a
// 24-bit offset (a code bank is the offset's third byte).
constexpr uint32_t TagAddress(uint8_t space, uint32_t offset) {
  return uint32_t{space} << 24 | (offset & 0x00FFFFFFu);
}
constexpr uint8_t SpaceOfAddress(uint32_t tagged) {
  return static_cast<uint8_t>(tagged >> 24);
}
constexpr uint32_t OffsetOfAddress(uint32_t tagged) {
  return tagged & 0x00FFFFFFu;
}

// AG_MemAcc codes.
enum MemAccCode : uint32_t {
  kMemRead = 1,
  kMemWrite = 2,
  kMemWriteCode = 3, // the address taken as CODE, whatever its space byte
  kMemReadCode = 4,
};
// AG_MemAcc results besides 0.
// The answers AG_MemAcc, AG_MemAtt, AG_RegAcc and AG_AllReg give instead of
// doing anything.
constexpr uint32_t kBusy = 1;        // the target runs or the connection is lost
constexpr uint32_t kUnknownCode = 3; // not one of the export's codes
constexpr uint32_t kMemBusy = kBusy;
constexpr uint32_t kMemBadCode = kUnknownCode;
constexpr uint32_t kMemNoSpace = 5; // a write that reached no memory space

// AG_MemAtt codes.
enum MemAttCode : uint32_t {
  kMemAttSet = 1,     // set the attributes of a range (creates its block)
  kMemAttPointer = 2, // the record's address replaced by its attribute word's
};

// Attribute words. Bits 0x0001-0x0004 are what the host says the memory
// allows; with value 0 AG_MemAtt code 1 gives all three.
constexpr uint16_t kAttrRead = 0x0001;
constexpr uint16_t kAttrWrite = 0x0002;
constexpr uint16_t kAttrExecute = 0x0004;
constexpr uint16_t kAttrBreakEnabled = 0x0008;
constexpr uint16_t kAttrBreakDisabled = 0x0040;
constexpr uint16_t kAttrValid = 0x8000;

// AG_RegAcc and AG_AllReg codes.
enum RegAccCode : uint32_t {
  kRegRead = 1,
  kRegWrite = 2,
};
enum AllRegCode : uint32_t {
  kAllRegRead = 1,  // refresh the register cache from the target
  kAllRegWrite = 2, // write the register cache to the target
};

// AG_RegAcc register numbers.
constexpr uint32_t kRegAcc = 0x14;
constexpr uint32_t kRegDptr = 0x18;
constexpr uint32_t kRegPc = 0x500;

// AG_BreakFunc codes: the IDE's calls around its own list changes.
enum BreakFuncCode : uint32_t {
  kBreakSet = 1,    // a record was added
  kBreakKill = 2,   // a record is about to be removed
  kBreakQuery = 3,  // nothing changes
  kBreakChange = 4, // a record was enabled or disabled
  kBreakAccept = 5, // may this record be set? (access breakpoints may not)
};

// AG_BpInfo codes.
enum BpInfoCode : uint32_t {
  kBpInfoState = 1, // the attribute word & 0x0058
  kBpInfoDisableAll = 5,
  kBpInfoKillAll = 6,
  kBpInfoStateAgain = 7, // as kBpInfoState
  kBpInfoEnable = 8,
  kBpInfoDisable = 9,
  kBpInfoKill = 10,
  kBpInfoSetEnabled = 11,
};
constexpr uint32_t kBpInfoNoBlock = 0x80000000u; // the address has no attribute word

// AG_HistFunc codes.
enum HistFuncCode : uint32_t {
  kHistNext = 0,
  kHistEntry = 1,
  kHistCount = 3,
};

// AG_Serial codes.
constexpr uint32_t kSerialToWindow = 1;

// DllUv3Cap codes and answers.
enum CapabilityCode : uint32_t {
  kCapSetupDialog = 1, // the Flash Download dialog, modal
  kCapFamily = 2,      // answers kFamily8051
  kCapPresent = 100,   // answers 1
  kCapEepromTool = 110,
};
constexpr uint32_t kFamily8051 = 8051;

// --- Register view (callback 3) -------------------------------------------------
constexpr size_t kRegGroupEntrySize = 2 + kPointerSize; // 0x00, 0x01, name pointer
constexpr size_t kRegItemSize = 65;
constexpr size_t kRegItemNumberOffset = 3; // u16, low byte first
constexpr size_t kRegItemNameOffset = 5;   // 16 bytes
constexpr size_t kRegItemChangedOffset = 23;
constexpr size_t kRegItemRedrawOffset = 24;
constexpr size_t kRegItemTextOffset = 25; // 32 bytes
constexpr size_t kRegItemLastOffset = 57; // u32
constexpr uint32_t kRegGetRefresh = 0x80000000u;
constexpr uint32_t kRegGetIgnored = 0x40000000u; // a getter call that changes nothing
constexpr uint32_t kRegGetKindMask = 0xF0000000u;
using RegisterGetterFn = void (*)(uint8_t* item, uint32_t code);
using RegisterSetterFn = uint32_t (*)(uint8_t* item, const void* value);
constexpr uint32_t kRegSetTaken = 1; // the setter's answer when it took the value
struct RegisterViewDescription {
  uint32_t groupCount;
  uint32_t itemCount;
  const uint8_t* groups;
  uint8_t* items;
  RegisterGetterFn getter;
  RegisterSetterFn setter;
};

// --- The driver's exports, resolved by undecorated name ------------------------
using AG_InitFn = uint32_t (*)(uint32_t code, void* argument);
using AG_MemAccFn = uint32_t (*)(uint32_t code, uint8_t* buffer, void* addressRecord,
                                 uint32_t length);
using AG_MemAttFn = uint32_t (*)(uint32_t code, uint32_t value, void* rangeRecord);
using AG_RegAccFn = uint32_t (*)(uint32_t code, uint32_t number, void* value);
using AG_AllRegFn = uint32_t (*)(uint32_t code, void* unused);
using AG_BpInfoFn = uint32_t (*)(uint32_t code, void* addressPointer);
using AG_BreakFuncFn = void* (*)(uint32_t code, uint32_t ignored, void* addressPointer,
                                 void* breakpointRecord);
using AG_GoStepFn = uint32_t (*)(uint32_t code, uint32_t count, void* addressPointer);
using AG_HistFuncFn = uint32_t (*)(uint32_t code, int32_t index, int32_t direction);
using AG_SerialFn = uint32_t (*)(uint32_t code, uint32_t first, uint32_t second, void* third);
using DllUv3CapFn = uint32_t (*)(uint32_t code);
using EnumUv351Fn = uint32_t (*)(uint32_t first, uint32_t second);

// AG_GoStep codes; code 1 returns 1 when the stop succeeded.
enum GoStepCode : uint32_t {
  kGoStop = 1,
  kGoStep = 2,
  kGoUntil = 3,
  kGoRun = 4,
};
constexpr uint32_t kGoStopped = 1;

} // namespace agdi

// --- Where no window exists (Linux) -------------------------------------------------
// The "window" the host binds with AG_Init 0x030A is a pointer to this sink;
// the driver reaches it only through platform/HostWindow.h. Plain function
// pointers keep it usable across modules built apart.
struct HostMessageSink {
  // Synchronous: returns when the host has handled the message.
  intptr_t (*send)(HostMessageSink* self, uint32_t message, uintptr_t wParam, intptr_t lParam);
  // Queued: the host handles it later on its own thread.
  void (*post)(HostMessageSink* self, uint32_t message, uintptr_t wParam, intptr_t lParam);
};
