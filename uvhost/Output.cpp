#include "Output.h"

namespace uvhost {

JsonObject& JsonObject::Add(const std::string& key, std::string_view text) {
  members_.emplace_back(key, Quote(text));
  return *this;
}
JsonObject& JsonObject::Add(const std::string& key, int64_t number) {
  members_.emplace_back(key, std::to_string(number));
  return *this;
}
JsonObject& JsonObject::Add(const std::string& key, bool value) {
  members_.emplace_back(key, value ? "true" : "false");
  return *this;
}
JsonObject& JsonObject::AddRaw(const std::string& key, std::string json) {
  members_.emplace_back(key, std::move(json));
  return *this;
}

std::string JsonObject::Text() const {
  std::string text = "{";
  for (size_t i = 0; i < members_.size(); ++i) {
    if (i)
      text += ",";
    text += Quote(members_[i].first) + ":" + members_[i].second;
  }
  return text + "}";
}

std::string JsonObject::Quote(std::string_view text) {
  static const char digits[] = "0123456789abcdef";
  std::string quoted = "\"";
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
    case '"':
      quoted += "\\\"";
      break;
    case '\\':
      quoted += "\\\\";
      break;
    case '\n':
      quoted += "\\n";
      break;
    case '\r':
      quoted += "\\r";
      break;
    case '\t':
      quoted += "\\t";
      break;
    default:
      if (c < 0x20 || c >= 0x80) {
        // The driver's texts are 8-bit code-page text; each byte stays one
        // character so that nothing is lost or made invalid.
        quoted += "\\u00";
        quoted += digits[c >> 4];
        quoted += digits[c & 0xF];
      } else {
        quoted += ch;
      }
    }
  }
  return quoted + "\"";
}

void Output::StartLine() {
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

void Output::DrawProgress() {
  constexpr int kWidth = 30;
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
  progressPercent_ = percent > 100 ? 100 : percent;
  DrawProgress();
}

void Output::ProgressEnd() {
  std::lock_guard<std::mutex> hold(lock_);
  if (!progress_ || !progressShown_)
    return;
  std::fputc('\n', stderr);
  progressShown_ = false;
}

} // namespace uvhost
