/*
 * Turns probexcmd's command line into Settings, printing a message and stopping at the first bad
 * argument. Options are matched case-insensitively; those taking a value consume the next
 * argument. -F loads the image at once through ReadImage, which inspects the file's first bytes
 * and its extension to choose between a raw binary and Intel HEX. Once all arguments are read, a
 * HEX image's lowest address becomes the start address unless -S was given.
 */
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <iterator>
#include <ostream>
#include <string>

#include "Settings.h"
#include "hexfile/IntelHex.h"

namespace probexcmd {

namespace {

struct OptionHelp {
  const char* name;
  const char* text;
};

// Printed by both -H and --help; each text carries its own line break.
constexpr OptionHelp kOptions[] = {
    {"-INFO", "Info program \n"},
    {"-EEPROM", "EEPROM program \n"},
    {"-CE", "Chip Erase \n"},
    {"-PE", "Page Erase  (This option must be followed by the following page size : 256 , 512 , "
            "1024 )\n"},
    {"-S", "start address you want to program.\n"},
    {"-F", "your file path ( Currently only bin files are supported )\n"},
    {"-H", "this help \n"},
};

// Options added since: listed by --help only, so that -H prints what scripts
// and users have always seen.
constexpr OptionHelp kNewerOptions[] = {
    {"-L", "list the probes found: index, path, product ID, state, version (also --list)\n"},
    {"-P", "the probe to use: a path or an index from -L (also --probe; or set PROBEX_PROBE)\n"},
    {"-F", "also an Intel HEX file (.hex, .ihx): starts at its lowest address unless -S, gaps "
           "0xFF\n"},
};

// Going through unsigned char keeps std::toupper defined for bytes above 0x7F.
std::string UpperCase(std::string text) {
  for (char& c : text)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Hexadecimal with an optional "0x"; stops at the first non-hex character.
// Values that do not fit come back as the largest number, so they are refused
// by the range check like any other value that is too high.
unsigned long long ParseHex(const std::string& text) {
  // strtoull also skips leading blanks and takes a sign. Text with no hex digits gives 0, and
  // "12G" gives 0x12. An out-of-range value gives ULLONG_MAX.
  return std::strtoull(text.c_str(), nullptr, 16);
}

// An Intel HEX file is text whose first line is a record: ':' and an even
// number of hexadecimal digits, at least the ten of an empty record. A binary
// image may start with ':' too (0x3A is an 8051 opcode), but hardly with that.
bool LooksLikeIntelHex(const std::string& head) {
  // A UTF-8 byte-order mark and leading blanks are skipped. ":00000001FF" has ten digits, an even
  // count, and passes; ":0" fails.
  size_t at = head.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  at = head.find_first_not_of(" \t\r\n", at);
  if (at == std::string::npos || head[at] != ':')
    return false;
  size_t end = head.find_first_not_of("0123456789ABCDEFabcdef", at + 1);
  size_t digits = (end == std::string::npos ? head.size() : end) - at - 1;
  // head holds at most 256 bytes, so a record running to the end of head counts as ending its
  // line.
  bool lineEnds = end == std::string::npos || head[end] == '\r' || head[end] == '\n';
  return lineEnds && digits >= 10 && digits % 2 == 0;
}

bool HasHexExtension(const std::string& path) {
  size_t dot = path.find_last_of('.');
  // A dot followed by a separator is part of a folder name: "dir.v2/image" has no extension. The
  // comparison ignores case.
  if (dot == std::string::npos || path.find_first_of("/\\", dot) != std::string::npos)
    return false;
  std::string extension = UpperCase(path.substr(dot));
  return extension == ".HEX" || extension == ".IHX";
}

// The image of an Intel HEX file: its lowest to its highest address, gaps at
// the erased value. Faults are reported with their line before anything
// touches the probe.
bool ReadHexImage(const std::string& path, std::ifstream& file, Settings& settings,
                  std::ostream& out) {
  // Returns to the start, because the sniffed head has already been read.
  file.seekg(0, std::ios::beg);
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  hexfile::HexImage hex = hexfile::ParseIntelHex(text, kMaxImageSize);
  if (!hex.ok) {
    out << "Intel HEX file " << path << ", " << hex.Describe() << ". Please re-input file path."
        << std::endl;
    return false;
  }
  // front and back are taken as the lowest and highest segments, so the segments must come sorted.
  // For example, 16 bytes at 0x1000 and 8 at 0x1100 give lowest 0x1000 and span 0x108. The bytes
  // from 0x1010 to 0x10FF then hold kErasedValue. An image with no segments gives a span of 0.
  uint32_t lowest = hex.segments.empty() ? 0 : hex.segments.front().address;
  uint32_t span = hex.segments.empty() ? 0 : hex.segments.back().End() - lowest;
  std::fill(settings.image.begin(), settings.image.begin() + span, kErasedValue);
  for (const hexfile::Segment& segment : hex.segments)
    std::copy(segment.bytes.begin(), segment.bytes.end(),
              settings.image.begin() + (segment.address - lowest));
  settings.imageSize = span;
  settings.hasImage = true;
  settings.hexImage = true;
  settings.hexLowest = lowest;
  return true;
}

bool ReadImage(const std::string& path, Settings& settings, std::ostream& out) {
  // Both buffers are cleared on every -F, so a later -F replaces an earlier one.
  std::fill(settings.image.begin(), settings.image.end(), 0);
  std::fill(settings.readBack.begin(), settings.readBack.end(), 0);
  std::ifstream file(path, std::ios::binary);
  // It stays -1 when the open fails or tellg reports an error.
  std::streamoff size = -1;
  if (file.is_open()) {
    file.seekg(0, std::ios::end);
    size = file.tellg();
    file.seekg(0, std::ios::beg);
  }
  if (size < 0) {
    out << "File Open Failed!\n Please Check your file path!" << std::endl;
    out << "Can not read bin file!!! Please re-input bin path." << std::endl;
    return false;
  }
  settings.hexImage = false;
  std::string head(256, '\0');
  file.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<size_t>(file.gcount()));
  // A file shorter than 256 bytes sets eof and fail; clearing them lets the later seek and read
  // work.
  file.clear();
  // Either test is enough: a .hex name goes to the HEX parser even when its content is binary, and
  // reports that parser's error.
  if (LooksLikeIntelHex(head) || HasHexExtension(path))
    return ReadHexImage(path, file, settings, out);
  file.seekg(0, std::ios::beg);
  // Anything beyond kMaxImageSize is dropped without a message.
  uint32_t wanted = size > kMaxImageSize ? kMaxImageSize : static_cast<uint32_t>(size);
  file.read(reinterpret_cast<char*>(settings.image.data()), wanted);
  if (static_cast<uint32_t>(file.gcount()) != wanted) {
    out << "Can not read bin file!!! Please re-input bin path." << std::endl;
    return false;
  }
  settings.imageSize = wanted;
  settings.hasImage = true;
  return true;
}

} // namespace

void PrintHelp(std::ostream& out, bool withNewerOptions) {
  out << std::left;
  out << "probexcmd can be used to program kyra serise mcu.Please select the options below to "
         "program\nfor example , you want to program at address 0x1000 and use page erase(mcu "
         "page size is 512), so you can enter the following command line : \n .\\probexcmd.exe "
         "-s 0x1000 -PE 512 -f .\\xxx.bin \n";
  for (const OptionHelp& option : kOptions)
    out << std::setw(10) << option.name << std::setw(10) << option.text;
  // With --help, -F appears a second time, carrying its HEX note.
  if (withNewerOptions) {
    for (const OptionHelp& option : kNewerOptions)
      out << std::setw(10) << option.name << std::setw(10) << option.text;
  }
  out << std::endl;
}

ParseOutcome ParseArguments(int argc, const char* const* argv, Settings& settings,
                            std::ostream& out) {
  // Starts at 1 to skip the program name. Later options override earlier ones, so -CE after -PE
  // turns page erase off again.
  for (int i = 1; i < argc; ++i) {
    const std::string option = UpperCase(argv[i]);
    if (option == "-INFO") {
      settings.infoMode = true;
    } else if (option == "-EEPROM") {
      settings.eepromMode = true;
    } else if (option == "-CE") {
      settings.pageErase = false;
    } else if (option == "-H" || option == "--HELP") {
      PrintHelp(out, option == "--HELP");
      return ParseOutcome::HelpShown;
    } else if (option == "-L" || option == "--LIST") {
      settings.listProbes = true;
    } else if (option == "-PE" || option == "-S" || option == "-F" || option == "-P" ||
               option == "--PROBE") {
      if (i + 1 >= argc) {
        out << "Option " << option << " needs a value!!! Please re-input parameters." << std::endl;
        return ParseOutcome::Failed;
      }
      // The value is not upper-cased, so file paths keep their case.
      const std::string value = argv[++i];
      if (option == "-P" || option == "--PROBE") {
        settings.probeChosen = true;
        settings.probe = value;
      } else if (option == "-PE") {
        settings.pageErase = true;
        // The value must match exactly, so "0x200" or " 512" is refused.
        if (value != "256" && value != "512" && value != "1024") {
          out << "Page Erase parameters are not supported!!! " << std::endl;
          return ParseOutcome::Failed;
        }
        settings.pageSize = static_cast<uint32_t>(std::stoul(value));
      } else if (option == "-S") {
        unsigned long long address = ParseHex(value);
        // A value too long for strtoull comes back as ULLONG_MAX and is refused here too.
        if (address > kMaxStartAddress) {
          settings.startAddr = 0;
          out << "Startaddr is not supported!!! Please re-input startaddr." << std::endl;
          return ParseOutcome::Failed;
        }
        settings.startAddr = static_cast<uint32_t>(address);
        settings.startGiven = true;
      } else if (!ReadImage(value, settings, out)) {
        return ParseOutcome::Failed;
      }
    } else {
      out << "Can not discern parameters!!! Please re-input parameters." << std::endl;
      return ParseOutcome::Failed;
    }
  }
  // Runs after the loop, so -S wins wherever it stands relative to -F.
  if (settings.hexImage && !settings.startGiven)
    settings.startAddr = settings.hexLowest;
  return ParseOutcome::Run;
}

} // namespace probexcmd
