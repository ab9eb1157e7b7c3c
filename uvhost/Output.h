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
#include <vector>

#include <nlohmann/json.hpp>

#include "agdihost/Observer.h"

namespace uvhost {

// One JSON object, members in the order added. Texts are the driver's 8-bit
// code-page text: each byte stays one character (\u00XX above 0x7F), so
// nothing is lost or made invalid.
class JsonObject {
public:
  JsonObject& Add(const std::string& key, std::string_view text);
  JsonObject& Add(const std::string& key, const char* text) {
    return Add(key, std::string_view(text));
  }
  JsonObject& Add(const std::string& key, const std::string& text) {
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
  JsonObject& Add(const std::string& key, const std::vector<uint8_t>& bytes);
  JsonObject& Add(const std::string& key, const std::vector<std::string>& texts);
  JsonObject& Add(const std::string& key, const std::vector<JsonObject>& objects);
  JsonObject& Append(const JsonObject& other);
  std::string Text() const;

private:
  nlohmann::ordered_json json_ = nlohmann::ordered_json::object();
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

// What the host library hears from the driver, printed as it comes.
class PrintingObserver : public agdihost::Observer {
public:
  explicit PrintingObserver(Output& output) : output_(output) {}
  void DriverText(std::string_view text, bool duringDownload) override {
    output_.DriverText(text, duringDownload);
  }
  void ProgressBegin(const std::string& label) override { output_.ProgressBegin(label); }
  void ProgressSet(uint32_t percent) override { output_.ProgressSet(percent); }
  void ProgressEnd() override { output_.ProgressEnd(); }
  void ConnectionLost() override;
  void Serial(const agdi::SerialRecord& record) override;
  void CommandText(const std::string& text, bool fromDriver) override;
  void OtherMessage(uintptr_t kind) override;

private:
  Output& output_;
};

} // namespace uvhost
