#pragma once
// What the command line asks for.
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace probexcmd {

constexpr uint32_t kMaxImageSize = 65536;
constexpr uint32_t kMaxStartAddress = 0x10000;
constexpr uint8_t kErasedValue = 0xFF; // what the chip's memories read after an erase

struct Settings {
  bool eepromMode = false;
  bool infoMode = false;
  bool pageErase = false;
  uint32_t pageSize = 0;
  uint32_t startAddr = 0;
  bool startGiven = false; // -S was given
  bool hasImage = false;   // -F read a file
  // -F read an Intel HEX file: the image starts at its lowest address unless
  // -S says otherwise.
  bool hexImage = false;
  uint32_t hexLowest = 0;
  uint32_t imageSize = 0;
  std::vector<uint8_t> image = std::vector<uint8_t>(kMaxImageSize);
  std::vector<uint8_t> readBack = std::vector<uint8_t>(kMaxImageSize);
  bool listProbes = false;  // -L: list the probes instead of programming
  bool probeChosen = false; // -P: the probe to use, a path or an index of -L
  std::string probe;
};

enum class ParseOutcome {
  Run,       // everything parsed; go on to the probe
  HelpShown, // -H: done, successfully
  Failed,    // a message was printed; stop without touching the probe
};

// Parses arguments 1..argc-1 into settings, printing help and error texts to out.
ParseOutcome ParseArguments(int argc, const char* const* argv, Settings& settings,
                            std::ostream& out);

// -H prints the help as it always was; --help adds the newer options.
void PrintHelp(std::ostream& out, bool withNewerOptions = false);

} // namespace probexcmd
