/*
 * Reads back message boxes that are mirrored into a text file, one box per line as a caption, a
 * tab and the text with each newline written as backslash-n. The constructor picks the file:
 * either the one the environment names, read from its current end, or a new private one in the
 * temp directory, whose name it publishes in the environment. TakeNew reads the whole lines
 * appended since offset_. The destructor unpublishes and deletes the file only when this object
 * made it.
 */
#include "DriverBoxes.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <system_error>

#include "platform/Environment.h"

namespace probexdap {

namespace {
constexpr const char* kMirror = "PROBEX_MSGBOX_MIRROR";

// Mixes two random_device draws with the steady clock, so processes sharing a temp directory pick
// different names.
std::string PrivateFileName() {
  std::random_device entropy;
  uint64_t salt =
      (static_cast<uint64_t>(entropy()) << 32) ^ entropy() ^
      static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  return "probexdap-boxes-" + std::to_string(salt) + ".log";
}

// Only a backslash followed by n becomes a newline; a lone backslash and every other character are
// kept as they are.
std::string Unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
      out.push_back('\n');
      ++i;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}
} // namespace

DriverBoxes::DriverBoxes() {
  if (auto named = platform::GetEnv(kMirror); named && !named->empty()) {
    path_ = *named;
    std::error_code error;
    // Starting at the file's present size means only boxes shown from now on are taken.
    offset_ = std::filesystem::exists(path_, error) ? std::filesystem::file_size(path_, error) : 0;
    return;
  }
  std::error_code error;
  auto dir = std::filesystem::temp_directory_path(error);
  if (error)
    return; // no mirror: the boxes are shown, the client only hears of the loss
  path_ = (dir / PrivateFileName()).string();
  own_ = true;
  // Publishing the name in this process's environment is how the mirror learns where to write.
  platform::SetEnv(kMirror, path_);
}

DriverBoxes::~DriverBoxes() {
  if (!own_)
    return;
  platform::UnsetEnv(kMirror);
  std::error_code error;
  std::filesystem::remove(path_, error);
}

std::vector<DriverBoxes::Box> DriverBoxes::TakeNew() {
  std::vector<Box> boxes;
  if (path_.empty())
    return boxes;
  std::ifstream in(path_, std::ios::binary);
  if (!in)
    return boxes;
  in.seekg(static_cast<std::streamoff>(offset_));
  std::string line;
  // Only whole lines: a box being written is taken at the next call.
  while (in.peek() != std::char_traits<char>::eof()) {
    std::streampos start = in.tellg();
    // A last line with no newline after it sets eof: the stream is rewound to its start and
    // offset_ stays before it, so the line is read again once it is complete.
    if (!std::getline(in, line) || in.eof()) {
      in.clear();
      in.seekg(start);
      break;
    }
    // The +1 counts the newline that getline consumed but did not store.
    offset_ += line.size() + 1;
    size_t tab = line.find('\t');
    // A line without a tab is all text, with an empty caption.
    if (tab == std::string::npos)
      boxes.push_back({"", Unescape(line)});
    else
      boxes.push_back({line.substr(0, tab), Unescape(line.substr(tab + 1))});
  }
  return boxes;
}

} // namespace probexdap
