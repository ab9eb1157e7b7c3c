// Any description file: LoadMcuDescriptionFile must not crash, and every
// field must be what the key table makes of the values the INI library reads
// from the same file (shared texts, keywords, KiB, hexadecimal).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "driverconfig/McuFiles.h"
#include "inifile/IniDocument.h"

namespace {

// The folder is made on the first input and reused by every later one; the two random numbers in
// its name keep concurrently running fuzz processes out of each other's files.
const std::filesystem::path& WorkDir() {
  static const std::filesystem::path dir = [] {
    std::random_device random;
    auto path = std::filesystem::temp_directory_path() /
                ("probex-fuzz-mcu-" + std::to_string(random()) + std::to_string(random()));
    std::filesystem::create_directories(path);
    return path;
  }();
  return dir;
}

// Mirrors the loader's keyword rule: exact, case-sensitive matches, and any other text, the empty
// one included, counts as flash.
int32_t Type(const std::string& text) {
  return text == "MTP" ? MemMtp : text == "NOEXIST" ? MemNone : MemFlash;
}

// The key table, read through the INI library alone.
McuDescription Expected(const IniDocument& doc, McuDescription mcu) {
  const char* s = "McuInfo";
  // type and hex are each one string reused across keys, as in the loader, so a missing
  // OptionType, ProgID or RomDefaultValue inherits the text read just before it.
  std::string type;
  doc.GetValue(s, "CodeType", type);
  mcu.CodeType = Type(type);
  doc.GetValue(s, "OptionType", type);
  mcu.OptionType = Type(type);
  std::string hex;
  doc.GetValue(s, "DebugID", hex);
  mcu.DebugID = static_cast<int32_t>(ParseHexText(hex));
  doc.GetValue(s, "ProgID", hex);
  mcu.ProgID = static_cast<int32_t>(ParseHexText(hex));
  doc.GetInt(s, "BpNum", mcu.BpNum);
  std::string align;
  doc.GetValue(s, "AlignMode", align);
  // Any other AlignMode text leaves the field at whatever the record held, here the default of
  // McuDescription{}.
  if (align == "byte" || align == "halfword" || align == "word")
    mcu.AlignMode = align == "byte" ? AlignByte : align == "halfword" ? AlignHalfword : AlignWord;
  doc.GetInt(s, "SectionSize", mcu.SectionSize);
  doc.GetInt(s, "XramSize", mcu.XramSize);
  int32_t kib = 0;
  doc.GetInt(s, "CodeSize", kib);
  // Multiplying by 1024 in unsigned arithmetic equals the loader's shift by 10, wrapping modulo
  // 2^32: 64 gives 65536, and 4194304 gives 0.
  mcu.CodeSize = static_cast<int32_t>(static_cast<uint32_t>(kib) * 1024u);
  doc.GetInt(s, "OptionSize", mcu.OptionSize);
  doc.GetInt(s, "EepromSize", mcu.EepromSize);
  doc.GetValue(s, "RomDefaultValue", hex);
  mcu.RomDefaultValue = static_cast<int32_t>(ParseHexText(hex));
  return mcu;
}

bool Same(const McuDescription& a, const McuDescription& b) {
  return a.CodeType == b.CodeType && a.OptionType == b.OptionType && a.DebugID == b.DebugID &&
         a.ProgID == b.ProgID && a.BpNum == b.BpNum && a.AlignMode == b.AlignMode &&
         a.SectionSize == b.SectionSize && a.XramSize == b.XramSize && a.CodeSize == b.CodeSize &&
         a.OptionSize == b.OptionSize && a.EepromSize == b.EepromSize &&
         a.RomDefaultValue == b.RomDefaultValue;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto path = WorkDir() / "MCU.ini";
  {
    // The inner scope closes the stream, so the bytes are on disk before the loader opens the
    // file; trunc drops the previous input's longer tail.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  McuDescription loaded;
  // The file was just written, so it must open even when the input is empty or not INI text at
  // all.
  if (!LoadMcuDescriptionFile(path.string(), loaded)) {
    std::fprintf(stderr, "an existing description file did not open\n");
    std::abort();
  }
  IniDocument doc;
  doc.Load(path.string());
  // Both sides start from a default record and read the same file, so fields that neither sets
  // still compare equal.
  if (!Same(loaded, Expected(doc, McuDescription{}))) {
    std::fprintf(stderr, "the description differs from what its keys say\n");
    std::abort();
  }
  return 0;
}
