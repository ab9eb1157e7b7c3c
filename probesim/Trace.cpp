/*
 * Writes the report trace: Open picks standard output or a file, and Report and Note each write
 * one line timestamped in seconds since the Trace was built, then flush it. Both do nothing until
 * Open succeeds. Only a file opened here is closed; standard output never is.
 */
#include "Trace.h"

#include "Packet.h"

namespace probesim {

Trace::~Trace() {
  if (file_ && ownsFile_)
    std::fclose(file_);
}

bool Trace::Open(const std::string& path, std::string* error) {
  if (path == "-") {
    file_ = stdout;
    return true;
  }
  file_ = std::fopen(path.c_str(), "w");
  if (!file_) {
    *error = "cannot write the trace file " + path;
    return false;
  }
  ownsFile_ = true;
  return true;
}

double Trace::Seconds() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

void Trace::Report(bool fromHost, const uint8_t* data, size_t length) {
  if (!file_)
    return;
  std::fprintf(file_, "%10.3f %s %s | %s\n", Seconds(), fromHost ? "H>P" : "P>H",
               HexOf(data, length).c_str(), Summarize(data, length, fromHost).c_str());
  std::fflush(file_);
}

void Trace::Note(const std::string& text) {
  if (!file_)
    return;
  std::fprintf(file_, "%10.3f # %s\n", Seconds(), text.c_str());
  std::fflush(file_);
}

} // namespace probesim
