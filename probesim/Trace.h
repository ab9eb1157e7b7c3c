#pragma once
// The report trace: one line per report, direction, hex and a summary.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace probesim {

class Trace {
public:
  ~Trace();
  // "-" writes to standard output.
  bool Open(const std::string& path, std::string* error);
  bool IsOpen() const { return file_ != nullptr; }
  void Report(bool fromHost, const uint8_t* data, size_t length);
  void Note(const std::string& text);

private:
  double Seconds() const;
  std::FILE* file_ = nullptr;
  bool ownsFile_ = false;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

} // namespace probesim
