// Any file: Load, SaveAs, Load and SaveAs again. The library must not crash,
// the second load must read what the first saved exactly as the first read
// it (sections, items, comments, unread lines, result), and the two saved
// files must be the same bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "inifile/IniDocument.h"

namespace {

// One folder per process, so parallel fuzzing jobs do not share files.
const std::filesystem::path& WorkDir() {
  static const std::filesystem::path dir = [] {
    std::random_device random;
    auto path = std::filesystem::temp_directory_path() /
                ("probex-fuzz-ini-" + std::to_string(random()) + std::to_string(random()));
    std::filesystem::create_directories(path);
    return path;
  }();
  return dir;
}

std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Describe(const IniDocument& doc) {
  std::string out;
  for (const auto& section : doc.Sections()) {
    out += "[" + section->Name + "]{" + section->Comment + "}{" + section->RightComment + "}\n";
    for (const auto& item : section->Items)
      out += item.Key + "=" + item.Value + "{" + item.Comment + "}{" + item.RightComment + "}\n";
  }
  return out + "unread{" + doc.UnreadText() + "}";
}

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "INI round trip: %s\n", what);
  std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto input = WorkDir() / "input.ini";
  const auto first = WorkDir() / "first.ini";
  const auto second = WorkDir() / "second.ini";
  {
    std::ofstream out(input, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }

  IniDocument doc;
  const IniResult loaded = doc.Load(input.string());
  if (doc.SaveAs(first.string()) != IniOk)
    Fail("SaveAs did not answer IniOk");

  IniDocument again;
  const IniResult reloaded = again.Load(first.string());
  if (reloaded != loaded)
    Fail("the saved file loads with another result");
  if (Describe(again) != Describe(doc))
    Fail("the saved file loads as another document");
  if (again.SaveAs(second.string()) != IniOk)
    Fail("second SaveAs did not answer IniOk");
  if (ReadBytes(first) != ReadBytes(second))
    Fail("saving the reloaded document gives other bytes");
  return 0;
}
