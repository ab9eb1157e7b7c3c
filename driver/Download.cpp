#include "Download.h"

#include "DriverState.h"
#include "HostLink.h"
#include "Version.h"

namespace vantor {

int DownloadToFlash() {
  DriverState& s = State();
  // The download needs the bound ports of a start.
  if (!s.progPort || !s.initPort)
    return 1;
  auto* segment = static_cast<agdi::SegmentRecord*>(CallHost(agdi::kCallbackNextSegment, nullptr));
  s.downloading = true;
  PrintBanner();
  s.progPort->ClearImages();
  bool result = false;
  while (segment && segment->length != 0) {
    result = s.progPort->LoadCode(segment->address & 0xFFFFFF, segment->bytes, segment->length);
    if (!result) {
      ShowVantor("Unable to import bin into cache.\nPlease Check your code size.");
      return 1;
    }
    segment = static_cast<agdi::SegmentRecord*>(CallHost(agdi::kCallbackNextSegment, segment));
  }
  if (s.versionPart3 == "03")
    result = s.progPort->Download(3);
  if (s.versionPart3 == "02" || s.versionPart3 == "00")
    result = s.progPort->Download(2);
  if (!result)
    return 1; // Portwright has reported the cause
  s.downloading = false;
  if (s.versionPart3 == "03" && s.config.Settings.Reset_and_Run) {
    if (!s.initPort->ResetAndRun()) {
      ShowVantor("Failed to reset probex!");
      return 1;
    }
    HostPrint("Application is running...\n");
  }
  return 0;
}

} // namespace vantor
