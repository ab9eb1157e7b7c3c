#pragma once
// What each command of the probe looks like on the wire, so the handler can
// check a packet before it acts on it, and which memory area a command code of
// the area tables addresses.
#include <cstdint>
#include <optional>
#include <vector>

#include "Chip.h"
#include "ProbeProtocol.h"

namespace probesim {

enum class StreamKind { None, ToProbe, ToHost };

struct CommandShape {
  bool known = false;
  bool parameter = false;      // carries a parameter word
  int inlineBytes = 0;         // inline bytes expected (0: none)
  bool inlineOptional = false; // may also come without inline bytes
  StreamKind stream = StreamKind::None;
  int replyBytes = 0; // reply bytes the host asks for
};

enum class AreaOpKind {
  EraseAll,
  ErasePage,
  Unused,
  WriteBegin,
  WriteData,
  WriteEnd,
  ReadBegin,
  ReadData,
  ReadEnd
};

struct AreaOp {
  Area area;
  AreaOpKind kind;
  bool debug; // group 0xF5
};

// Looks a code of group 0xF4 or 0xF5 up in the area command tables.
std::optional<AreaOp> FindAreaOp(uint8_t group, uint8_t code);

// Shape of a command of group 0xF3 or 0xF4, and of the area commands of 0xF5.
CommandShape ShapeOf(uint8_t group, uint8_t code);

// Status words of the probe's responses.
constexpr uint16_t kStatusOk = 0x0000;
constexpr uint16_t kStatusRefused = 0x0001;

// The answer to one command.
struct Reply {
  uint16_t status = kStatusOk;
  std::vector<uint8_t> bytes; // reply bytes (at most 48)
  std::vector<uint8_t> data;  // read-stream data for the host
  void Refuse() { status = kStatusRefused; }
};

} // namespace probesim
