#pragma once
// The driver tells the user what went wrong in message boxes of its own, which
// the host library does not see. The platform copies every box a module of
// this process shows into the file PROBEX_MSGBOX_MIRROR names (the box is
// still shown, or logged when PROBEX_MSGBOX_LOG is set); this reads the boxes
// back so the client is told too. The file is a private temporary one unless
// the environment names another.
#include <cstdint>
#include <string>
#include <vector>

namespace probexdap {

class DriverBoxes {
public:
  DriverBoxes();
  ~DriverBoxes();
  DriverBoxes(const DriverBoxes&) = delete;
  DriverBoxes& operator=(const DriverBoxes&) = delete;

  struct Box {
    std::string caption;
    std::string text; // newlines restored
  };
  // The boxes shown since the last call.
  std::vector<Box> TakeNew();

private:
  std::string path_;
  bool own_ = false; // made here, removed at the end
  uint64_t offset_ = 0;
};

} // namespace probexdap
