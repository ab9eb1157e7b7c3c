/*
 * Runs one programming session through the loaded API and logs each step to `out`: device init,
 * programming state, ID check, then erase, write and read-back of the area the settings choose,
 * and a byte-by-byte verify. The info area, the EEPROM and the code area each have their own API
 * calls; the code area alone chooses between page and chip erase. Write and read calls go through
 * `ProgressBar::Follow`, and read-back data lands in `settings.readBack` for the final compare.
 * `ListProbes` is a separate path that only prints the API's probe list text.
 */
#include "Programmer.h"

#include <algorithm>
#include <ctime>
#include <iomanip>
#include <ostream>
#include <string>

namespace probexcmd {

namespace {

// Both values print in hex, because `RunProgramming` switched `out` to hex before any caller gets
// here; the "0x" is literal text.
void PrintAddressLine(const Settings& settings, std::ostream& out) {
  out << "Program at address : 0x" << settings.startAddr << "  codesize : 0x" << settings.imageSize
      << std::endl;
}

void PrintTimeLine(std::ostream& out) {
  std::time_t now = std::time(nullptr);
  // The clock starts as "00:00:00", so that is what prints if `localtime` returns null and
  // `strftime` never runs.
  char clock[16] = "00:00:00";
  if (const std::tm* local = std::localtime(&now))
    std::strftime(clock, sizeof clock, "%H:%M:%S", local);
  out << "----------Finished at:" << clock << "----------" << std::endl;
}

// The address line, then one area's write and read-back, each behind the
// progress bar and confirmed by "<Area> Write Done!" / "<Area> Read Done!".
template <typename Write, typename Read>
void WriteAndReadBack(const char* area, const Settings& settings, std::ostream& out,
                      ProgressBar& progress, Write write, Read read) {
  PrintAddressLine(settings, out);
  // The read runs only after the write call has returned, so the read-back reflects what was just
  // written.
  progress.Follow("Write", write);
  out << area << " Write Done!" << std::endl;
  progress.Follow("Read", read);
  out << area << " Read Done!" << std::endl;
}

void ProgramCodeArea(const Api& api, const Settings& settings, const uint8_t* image,
                     uint8_t* readBack, std::ostream& out, ProgressBar& progress) {
  if (settings.pageErase) {
    out << "Start to erase page " << std::endl;
    // With an empty image the loop is skipped, and so is the computation of `last`, where
    // `startAddr + 0 - 1` would fall before `first`.
    if (settings.imageSize > 0) {
      // `first` is the start rounded down to its page. Example: start 0x1234, page 0x200, size
      // 0x300 gives first 0x1200, last 0x1533, pages (0x333 / 0x200) + 1 = 2, so pages 0x1200 and
      // 0x1400 are erased.
      const uint32_t first = settings.startAddr - settings.startAddr % settings.pageSize;
      const uint32_t last = settings.startAddr + settings.imageSize - 1;
      const uint32_t pages = (last - first) / settings.pageSize + 1;
      for (uint32_t page = first; page <= last; page += settings.pageSize) {
        // The percentage is shown before each page is erased: page 0 of 2 shows 0 and page 1 shows
        // 50. `Done` then draws 100.
        progress.Show("Erase", (page - first) / settings.pageSize * 100 / pages);
        out << "The current page is : 0x " << page << std::endl;
        api.User_ErasePage(page);
      }
    }
    progress.Done("Erase");
    out << "Page Erase Done!" << std::endl;
  } else {
    out << "Start to erase chip" << std::endl;
    // A chip erase is a single call, so the bar follows it through the API's progress callback
    // instead of counting pages.
    progress.Follow("Erase", [&] { api.User_EraseChip(); });
    out << "Chip Erase Done!" << std::endl;
  }
  WriteAndReadBack(
      "Rom", settings, out, progress,
      [&] { api.User_RomWrite(settings.startAddr, image, settings.imageSize); },
      [&] { api.User_RomRead(settings.startAddr, readBack, settings.imageSize); });
}

} // namespace

ExitStatus RunProgramming(const Api& api, Settings& settings, std::ostream& out,
                          ProgressBar& progress) {
  // `std::hex` stays set on `out`, so the ID, page addresses and verify offsets below all print in
  // hex.
  out << std::hex;
  out << "----------Eeprom Programming----------" << std::endl;
  if (api.Device_Init() != 0) {
    out << "Device init failed" << std::endl;
    return kExitFailed;
  }
  api.User_Enter_ProgState();
  uint32_t id = 0;
  api.User_GetID(&id);
  // An ID of all zeros or all ones stops the run before anything is erased.
  if (id == 0 || id == 0xFFFFFFFFu) {
    out << "ID Check Failed!" << std::endl;
    return kExitFailed;
  }
  out << "ID is 0x" << id << std::endl;

  // Without an image (no -F, or an empty file) the transfers carry no data:
  // a zero-length stream is not a valid request.
  const bool withData = settings.hasImage && settings.imageSize > 0;
  // Without data, the transfer calls get null pointers together with a size of zero.
  const uint8_t* image = withData ? settings.image.data() : nullptr;
  uint8_t* readBack = withData ? settings.readBack.data() : nullptr;
  // Every read-back byte starts as the complement of the image's byte, so a
  // byte the probe did not deliver can never verify.
  for (uint32_t offset = 0; offset < settings.imageSize; ++offset)
    settings.readBack[offset] = static_cast<uint8_t>(~settings.image[offset]);

  if (settings.infoMode) {
    progress.Follow("Erase", [&] { api.User_InfoEraseSection(); });
    out << "Info Erase Done." << std::endl;
    WriteAndReadBack(
        "Info", settings, out, progress,
        [&] { api.User_InfoProg(settings.startAddr, image, settings.imageSize); },
        [&] { api.User_InfoRead(settings.startAddr, readBack, settings.imageSize); });
  } else if (settings.eepromMode) {
    WriteAndReadBack(
        "Eeprom", settings, out, progress,
        [&] { api.User_EepromProg(settings.startAddr, image, settings.imageSize); },
        [&] { api.User_EepromRead(settings.startAddr, readBack, settings.imageSize); });
  } else {
    ProgramCodeArea(api, settings, image, readBack, out, progress);
  }

  // Offsets run from 0 to `imageSize - 1` and are reported relative to the image, not to
  // `startAddr`. The first mismatch returns at once.
  for (uint32_t offset = 0; offset < settings.imageSize; ++offset) {
    if (settings.readBack[offset] != settings.image[offset]) {
      out << "Verify Failed at address 0x" << offset << std::endl;
      return kExitVerifyFailed;
    }
  }
  out << "Verify ok" << std::endl;
  // Leaving programming state, the time line and `Device_DeInit` are reached only after a
  // successful verify.
  api.User_Exit_ProgState();
  PrintTimeLine(out);
  api.Device_DeInit();
  return kExitOk;
}

ExitStatus ListProbes(const Api& api, std::ostream& out) {
  if (!api.ListProbes) {
    out << "Probe list failed" << std::endl;
    return kExitFailed;
  }
  // Each call opens every free probe, so ask once with room for many.
  std::string text(16384, '\0');
  // The result is the full text length. When it reaches the buffer size, the text was cut off, so
  // the buffer is regrown to length plus one and the API is asked once more.
  int32_t length = api.ListProbes(text.data(), static_cast<uint32_t>(text.size()));
  if (length >= static_cast<int32_t>(text.size())) {
    text.assign(static_cast<size_t>(length) + 1, '\0');
    length = api.ListProbes(text.data(), static_cast<uint32_t>(text.size()));
  }
  if (length < 0) {
    out << "Probe list failed" << std::endl;
    return kExitFailed;
  }
  // The clamp keeps the last byte reserved even if the second call reports more than fits. A
  // length of 20 leaves exactly 20 characters.
  text.resize(std::min(text.size() - 1, static_cast<size_t>(length)));
  if (text.empty()) {
    out << "No probex found!!!" << std::endl;
    return kExitFailed;
  }
  out << text << std::flush;
  return kExitOk;
}

} // namespace probexcmd
