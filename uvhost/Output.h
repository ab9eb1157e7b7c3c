#pragma once
// Everything uvhost prints: the driver's texts and notices as they arrive,
// and one result per command. Plain text for people, or one JSON object per
// line for scripts (--json). Driver threads and the window thread print
// through here too, so every write is serialised.
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace uvhost {

// One JSON object, members in the order added.
class JsonObject {
public:
  JsonObject& Add(const std::string& key, std::string_view text);
  JsonObject& Add(const std::string& key, const char* text) {
    return Add(key, std::string_view(text));
  }
  JsonObject& Add(const std::string& key, int64_t number);
  JsonObject& Add(const std::string& key, uint32_t number) {
    return Add(key, static_cast<int64_t>(number));
  }
  JsonObject& Add(const std::string& key, int number) {
    return Add(key, static_cast<int64_t>(number));
  }
  JsonObject& Add(const std::string& key, bool value);
  // A member whose value is already JSON text (an array, another object).
  JsonObject& AddRaw(const std::string& key, std::string json);
  JsonObject& Append(const JsonObject& other) {
    members_.insert(members_.end(), other.members_.begin(), other.members_.end());
    return *this;
  }
  std::string Text() const;
  static std::string Quote(std::string_view text);

private:
  std::vector<std::pair<std::string, std::string>> members_;
};

class Output {
public:
  Output(std::FILE* out, bool json) : out_(out), json_(json) {}
  bool Json() const { return json_; }

  // Text the driver printed (window message 6 or 12), written as it came.
  void DriverText(std::string_view text, bool duringDownload);
  // A line of uvhost's own in text mode, or the object in JSON mode.
  void Emit(const std::string& line, const JsonObject& object);
  // The progress bar on standard error (callback 2), when enabled.
  void EnableProgress(bool on) { progress_ = on; }
  void ProgressBegin(const std::string& label);
  void ProgressSet(uint32_t percent);
  void ProgressEnd();

private:
  void StartLine(); // ends a driver text that did not end its line
  void DrawProgress();

  std::mutex lock_;
  std::FILE* out_;
  bool json_;
  bool atLineStart_ = true;
  bool progress_ = false;
  bool progressShown_ = false;
  std::string progressLabel_;
  uint32_t progressPercent_ = 0;
};

} // namespace uvhost
