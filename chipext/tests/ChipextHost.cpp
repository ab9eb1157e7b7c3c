// A small outside host for the chip extension plug-ins: loads one by file
// name, creates its object and sends it the events named on the command
// line, printing what comes back.
//   chipext_host PLUGIN [create] [event21 HEXID] [event21-empty] [event24]
//                [event99] [free]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ChipFilter.h"
#include "platform/Module.h"

namespace {

// The identifier goes into the first of two 0xA5-filled records, most significant byte first at
// kChipIdOffset, which is the order FirstChipId reads it back in; for example 0x00005A1C leaves 00
// 00 5A 1C there.
std::vector<uint8_t> Records(uint32_t id) {
  std::vector<uint8_t> records(2 * kChipRecordBytes, 0xA5);
  records[kChipIdOffset] = static_cast<uint8_t>(id >> 24);
  records[kChipIdOffset + 1] = static_cast<uint8_t>(id >> 16);
  records[kChipIdOffset + 2] = static_cast<uint8_t>(id >> 8);
  records[kChipIdOffset + 3] = static_cast<uint8_t>(id);
  return records;
}

} // namespace

// Commands run in argument order, and each prints one line. The exit code is 2 for a missing
// plug-in argument or an unknown command, 1 when loading or either export fails, and 0 otherwise.
int main(int argc, char** argv) {
  if (argc < 2)
    return 2;
  platform::Module plugin(argv[1]);
  if (!plugin) {
    std::printf("load failed\n");
    return 1;
  }
  auto create = plugin.Export<CreateObjectFn>("CreateObject");
  auto release = plugin.Export<FreeObjectFn>("FreeObject");
  if (!create || !release) {
    std::printf("exports missing\n");
    return 1;
  }
  Filter* filter = nullptr;
  for (int i = 2; i < argc; ++i) {
    const std::string command = argv[i];
    if (command == "create") {
      filter = create();
      std::printf("created %s\n", filter ? "object" : "nothing");
    } else if (command == "event21" && i + 1 < argc) {
      // The next argument is taken as base-16 text and is consumed here, so it is never read as a
      // command.
      std::vector<uint8_t> records = Records(std::strtoul(argv[++i], nullptr, 16));
      ChipRecordRange range{records.data(), records.data() + records.size()};
      filter->HandleEvent(&range, 21);
      std::printf("event21 done\n");
    } else if (command == "event21-empty") {
      // This one-byte array gives the range real storage while first equals last, so the plug-in
      // sees no record.
      uint8_t none[1] = {};
      ChipRecordRange range{none, none};
      filter->HandleEvent(&range, 21);
      std::printf("event21 done\n");
    } else if (command == "event24" || command == "event99") {
      // Only word 1 is written by the KyraM3 build on event 24, so 0xBEEF still printed there
      // shows an untouched reply; event 99 is one that no build handles.
      uint16_t words[3] = {0x1111, 0xBEEF, 0x2222};
      ClockChoiceReply reply{words};
      filter->HandleEvent(&reply, command == "event24" ? 24 : 99);
      std::printf("words %x %x %x\n", words[0], words[1], words[2]);
    } else if (command == "free") {
      release();
      std::printf("freed\n");
    } else {
      std::printf("unknown command %s\n", command.c_str());
      return 2;
    }
    // Flushing after every command puts each line into the captured output before a later command
    // can end the process.
    std::fflush(stdout);
  }
  return 0;
}
