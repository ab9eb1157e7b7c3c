#pragma once
// The Debug Adapter Protocol's base protocol: each message is a header part
// ("Content-Length: N", other header fields ignored, each line ended by
// CRLF, an empty line last) and N bytes of JSON. The reader takes bytes as
// they come and hands out whole bodies; a malformed header is reported and
// skipped, so one bad message does not end the session.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace probexdap {

class FrameReader {
public:
  // Headers longer than this, or bodies larger, are refused.
  static constexpr size_t kMaxHeader = 4096;
  static constexpr size_t kMaxBody = 16u << 20;

  void Feed(std::string_view bytes) { buffer_.append(bytes); }

  struct Frame {
    std::string body;  // when error is empty
    std::string error; // a header that could not be read (and was dropped)
  };
  // The next whole message, or an error for a header that was dropped;
  // none while more bytes are needed.
  std::optional<Frame> Next();
  // Bytes held for a message not yet complete.
  size_t Pending() const { return buffer_.size(); }

private:
  std::string buffer_;
  size_t bodyLength_ = 0;
  bool inBody_ = false;
  size_t skip_ = 0; // bytes of a refused body still to pass over
};

// One message as the base protocol sends it.
std::string Frame(std::string_view body);

} // namespace probexdap
