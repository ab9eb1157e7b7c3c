/*
 * Formats and writes everything uvhost prints. JsonObject keeps members in insertion order and
 * converts each key and text byte by byte through Latin1, so any 8-bit text becomes valid UTF-8,
 * then dumps the object on one line. Output guards every write with one mutex. It also tracks
 * whether a driver text left its line open and whether a progress bar holds the current line of
 * standard error, and StartLine closes both before a result. PrintingObserver forwards each driver
 * notice to Output.
 */
#include "Output.h"

namespace uvhost {

namespace {
// Each byte of 8-bit text as the character of the same number, in UTF-8:
// dumped with ensure_ascii, a byte above 0x7F comes out as \u00XX.
std::string Latin1(std::string_view text) {
  std::string utf8;
  utf8.reserve(text.size());
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      utf8 += ch;
    } else {
      // Example: byte 0xE9 becomes 0xC3 0xA9, the UTF-8 form of U+00E9.
      utf8 += static_cast<char>(0xC0 | (c >> 6));
      utf8 += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return utf8;
}
} // namespace

JsonObject& JsonObject::Add(const std::string& key, std::string_view text) {
  json_[Latin1(key)] = Latin1(text);
  return *this;
}
JsonObject& JsonObject::Add(const std::string& key, int64_t number) {
  json_[Latin1(key)] = number;
  return *this;
}
JsonObject& JsonObject::Add(const std::string& key, bool value) {
  json_[Latin1(key)] = value;
  return *this;
}
JsonObject& JsonObject::Add(const std::string& key, const std::vector<uint8_t>& bytes) {
  json_[Latin1(key)] = bytes;
  return *this;
}
JsonObject& JsonObject::Add(const std::string& key, const std::vector<std::string>& texts) {
  auto array = nlohmann::ordered_json::array();
  for (const std::string& text : texts)
    array.push_back(Latin1(text));
  json_[Latin1(key)] = std::move(array);
  return *this;
}
JsonObject& JsonObject::Add(const std::string& key, const std::vector<JsonObject>& objects) {
  auto array = nlohmann::ordered_json::array();
  for (const JsonObject& object : objects)
    array.push_back(object.json_);
  json_[Latin1(key)] = std::move(array);
  return *this;
}
JsonObject& JsonObject::Append(const JsonObject& other) {
  // Keys are already converted and are copied as they are; a key present in both objects takes the
  // other object's value.
  for (const auto& [key, value] : other.json_.items())
    json_[key] = value;
  return *this;
}

std::string JsonObject::Text() const {
  // No indentation and ensure_ascii on, so each object is one line of ASCII.
  return json_.dump(-1, ' ', true);
}

void Output::StartLine() {
  // The progress bar is drawn with \r and no newline, so its line is ended first to keep the
  // result off it.
  if (progressShown_) {
    std::fputc('\n', stderr);
    progressShown_ = false;
  }
  if (!atLineStart_) {
    std::fputc('\n', out_);
    atLineStart_ = true;
  }
}

void Output::DriverText(std::string_view text, bool duringDownload) {
  std::lock_guard<std::mutex> hold(lock_);
  // In JSON mode each driver text, even an empty one, becomes an event object on its own line.
  if (json_) {
    JsonObject event;
    event.Add("event", "text").Add("text", text).Add("download", duringDownload);
    StartLine();
    std::fputs((event.Text() + "\n").c_str(), out_);
  } else {
    if (text.empty())
      return;
    if (progressShown_) {
      std::fputc('\n', stderr);
      progressShown_ = false;
    }
    std::fwrite(text.data(), 1, text.size(), out_);
    // The text is written raw, and this flag records whether it ended its line so the next
    // StartLine knows whether to add one.
    atLineStart_ = text.back() == '\n';
  }
  std::fflush(out_);
}

void Output::Emit(const std::string& line, const JsonObject& object) {
  std::lock_guard<std::mutex> hold(lock_);
  StartLine();
  std::string text = json_ ? object.Text() : line;
  std::fputs((text + "\n").c_str(), out_);
  std::fflush(out_);
}

// Runs only with lock_ held, from ProgressBegin and ProgressSet.
void Output::DrawProgress() {
  constexpr int kWidth = 30;
  // Example: 50 percent fills 15 of the 30 cells, and the leading \r redraws the same line each
  // time.
  int filled = static_cast<int>(progressPercent_ * kWidth / 100);
  std::string bar(static_cast<size_t>(filled), '#');
  bar.append(static_cast<size_t>(kWidth - filled), ' ');
  std::fprintf(stderr, "\r%s [%s] %3u%%", progressLabel_.c_str(), bar.c_str(), progressPercent_);
  std::fflush(stderr);
  progressShown_ = true;
}

void Output::ProgressBegin(const std::string& label) {
  std::lock_guard<std::mutex> hold(lock_);
  if (!progress_)
    return;
  progressLabel_ = label;
  progressPercent_ = 0;
  DrawProgress();
}

void Output::ProgressSet(uint32_t percent) {
  std::lock_guard<std::mutex> hold(lock_);
  if (!progress_)
    return;
  // Values above 100 are clamped so the filled part never exceeds the bar's width.
  progressPercent_ = percent > 100 ? 100 : percent;
  DrawProgress();
}

void Output::ProgressEnd() {
  std::lock_guard<std::mutex> hold(lock_);
  // There is nothing to end when progress is off or no bar was drawn.
  if (!progress_ || !progressShown_)
    return;
  std::fputc('\n', stderr);
  progressShown_ = false;
}

} // namespace uvhost

namespace uvhost {

void PrintingObserver::ConnectionLost() {
  output_.Emit("Connection lost: the driver has released the probe",
               JsonObject().Add("event", "lost"));
}

void PrintingObserver::Serial(const agdi::SerialRecord& record) {
  JsonObject event;
  event.Add("event", "serial")
      .Add("first", record.first)
      .Add("second", record.second)
      .Add("third", static_cast<int64_t>(record.third));
  output_.Emit("Serial: " + std::to_string(record.first) + " " + std::to_string(record.second) +
                   " " + std::to_string(record.third),
               event);
}

void PrintingObserver::CommandText(const std::string& text, bool fromDriver) {
  output_.Emit("Breakpoint command: " + text, JsonObject()
                                                  .Add("event", "command")
                                                  .Add("text", text)
                                                  .Add("from", fromDriver ? "driver" : "host"));
}

void PrintingObserver::OtherMessage(uintptr_t kind) {
  output_.Emit("Window message " + std::to_string(kind),
               JsonObject().Add("event", "message").Add("wparam", static_cast<int64_t>(kind)));
}

} // namespace uvhost
