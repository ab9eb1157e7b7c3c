#pragma once
// Values at one stop: a variable where the debug information says it is at
// the frame's PC (registers of the active bank, the stack at _bp, a memory
// space, a bit), formatted as C shows it; and the registers by name.
// Everything is read through the stop's TargetView, code from the image.
#include <optional>
#include <string>

#include "Program.h"
#include "TargetView.h"

namespace probexdap {

class ValueReader {
public:
  ValueReader(const Program& program, TargetView& view) : program_(program), view_(view) {}

  // The value, or none with `error` saying why it cannot be shown here.
  // `framePointer`: the frame's _bp (CallStack.h), for variables on the
  // stack; none when the frame's _bp cannot be told.
  std::optional<std::string> Read(const debuginfo::Symbol& symbol,
                                  const debuginfo::FrameContext& frame,
                                  std::optional<uint8_t> framePointer, std::string* error);
  // r0-r7, a (acc), b, sp, psw, dptr, pc in any case, as hexadecimal text;
  // none for another name or an unreadable register.
  std::optional<std::string> Register(const std::string& name);

  static constexpr const char* kRegisterNames[] = {"r0", "r1", "r2", "r3", "r4",  "r5",   "r6",
                                                   "r7", "a",  "b",  "sp", "psw", "dptr", "pc"};

private:
  const Program& program_;
  TargetView& view_;
};

// "0x0A", "0x0100": upper-case digits, `digits` wide.
std::string Hex(uint32_t value, int digits);

} // namespace probexdap
