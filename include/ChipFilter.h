#pragma once
// The event interface that the chip extension plug-ins (KyraM3, KyraM4)
// implement for their outside host, and the host data of the events they
// answer.
#include <cstddef>
#include <cstdint>

// The host is a 32-bit MSVC program: HandleEvent is a member call with the
// object in ECX and the callee popping the arguments. MinGW's default for
// member functions on i686 is the same; it is spelled out so it cannot change.
#if defined(_WIN32) && defined(__i386__)
#define PROBEX_THISCALL __thiscall
#else
#define PROBEX_THISCALL
#endif

// One operation in slot 0, no data. The object is freed by FreeObject, never
// through this interface.
class Filter {
public:
  virtual void PROBEX_THISCALL HandleEvent(void* data, int32_t code) = 0;

protected:
  ~Filter() = default;
};

// Event codes the plug-ins answer.
constexpr int32_t kEventChipCheck = 21;
constexpr int32_t kEventClockChoice = 24;

// Host data of event 21: the first record and the one past the last of an
// array of 140-byte records. Bytes 89 to 92 of the first record hold the chip
// identifier, byte 89 the most significant.
struct ChipRecordRange {
  const uint8_t* first;
  const uint8_t* last;
};
constexpr size_t kChipRecordBytes = 140;
constexpr size_t kChipIdOffset = 89;

// Host data of event 24: word 1 of the array receives the main-clock choice.
struct ClockChoiceReply {
  uint16_t* words;
};

using CreateObjectFn = Filter* (*)();
using FreeObjectFn = void (*)();
