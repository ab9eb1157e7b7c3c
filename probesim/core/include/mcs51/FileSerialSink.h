#pragma once
// Serial output of the simulated chip written to a C stream, one byte at a
// time and flushed, so a watcher sees each character as the program sends it.
#include <cstdio>

#include "mcs51/Cpu.h"

namespace mcs51 {

class FileSerialSink : public SerialSink {
public:
  explicit FileSerialSink(std::FILE* file) : file_(file) {}
  void Put(uint8_t byte) override {
    std::fputc(byte, file_);
    std::fflush(file_);
  }

private:
  std::FILE* file_;
};

} // namespace mcs51
