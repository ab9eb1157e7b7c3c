/*
 * Splits the incoming byte stream into Debug Adapter Protocol messages and frames outgoing ones.
 * FrameReader::Next is a small state machine over buffer_. It first discards any refused body
 * still counted in skip_. Outside a body, it waits for the blank line that ends a header, reads
 * the Content-Length and sets inBody_. Inside a body, it waits for bodyLength_ bytes. One Feed can
 * complete several messages, so callers call Next until it returns none.
 */
#include "Framing.h"

#include <algorithm>
#include <cctype>

namespace probexdap {

namespace {
// Folds case through unsigned char, so bytes above 0x7F never reach tolower as negative values.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// Strips only spaces and tabs around header names and values.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
    s.remove_suffix(1);
  return s;
}

// The Content-Length of a header block (without its final empty line).
std::optional<size_t> ContentLength(std::string_view header, std::string* error) {
  std::optional<size_t> length;
  // Every line must have a colon, even after Content-Length has been found; a later Content-Length
  // overrides an earlier one.
  while (!header.empty()) {
    size_t end = header.find("\r\n");
    std::string_view line = header.substr(0, end);
    header = end == std::string_view::npos ? std::string_view() : header.substr(end + 2);
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
      *error = "a header line without a colon";
      return std::nullopt;
    }
    if (!EqualsIgnoringCase(Trim(line.substr(0, colon)), "Content-Length"))
      continue;
    std::string_view value = Trim(line.substr(colon + 1));
    // At most nine digits keeps n below 10^9, so the sum cannot overflow; for example "1234567890"
    // is refused.
    if (value.empty() || value.size() > 9) {
      *error = "a Content-Length that is not a number of bytes";
      return std::nullopt;
    }
    size_t n = 0;
    for (char c : value) {
      if (c < '0' || c > '9') {
        *error = "a Content-Length that is not a number of bytes";
        return std::nullopt;
      }
      n = n * 10 + static_cast<size_t>(c - '0');
    }
    length = n;
  }
  if (!length)
    *error = "a header without Content-Length";
  return length;
}
} // namespace

std::optional<FrameReader::Frame> FrameReader::Next() {
  // The bytes of a refused body are dropped as they arrive, and nothing else is parsed until all
  // of them are gone.
  if (skip_) {
    size_t n = std::min(skip_, buffer_.size());
    buffer_.erase(0, n);
    skip_ -= n;
    if (skip_)
      return std::nullopt;
  }
  if (!inBody_) {
    size_t end = buffer_.find("\r\n\r\n");
    if (end == std::string::npos) {
      if (buffer_.size() <= kMaxHeader)
        return std::nullopt;
      // No header ends within the limit: drop all but what could still
      // begin the end of one.
      buffer_.erase(0, buffer_.size() - 3);
      return Frame{{}, "a header longer than " + std::to_string(kMaxHeader) + " bytes"};
    }
    std::string error;
    // A header that is complete but past the limit is not parsed, yet it is still erased below
    // together with its terminator.
    std::optional<size_t> length =
        end > kMaxHeader ? std::nullopt
                         : ContentLength(std::string_view(buffer_).substr(0, end), &error);
    if (end > kMaxHeader)
      error = "a header longer than " + std::to_string(kMaxHeader) + " bytes";
    if (length && *length > kMaxBody) {
      error = "a message of " + std::to_string(*length) + " bytes (at most " +
              std::to_string(kMaxBody) + ")";
      // Resetting length makes the header get erased and its error returned; the skip_ branch then
      // discards the body.
      skip_ = *length; // its body is passed over as it comes
      length.reset();
    }
    buffer_.erase(0, end + 4);
    if (!length)
      return Frame{{}, error};
    bodyLength_ = *length;
    inBody_ = true;
  }
  // inBody_ and bodyLength_ carry the parsed header across calls until the whole body is buffered.
  if (buffer_.size() < bodyLength_)
    return std::nullopt;
  Frame frame{buffer_.substr(0, bodyLength_), {}};
  buffer_.erase(0, bodyLength_);
  inBody_ = false;
  return frame;
}

std::string Frame(std::string_view body) {
  std::string out = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  out.append(body);
  return out;
}

} // namespace probexdap
