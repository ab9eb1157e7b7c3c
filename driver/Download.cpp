#include "Download.h"

#include "DriverState.h"
#include "HostLink.h"
#include "Version.h"

namespace vantor {

// Feeds the host's segments, one callback at a time, into the prog port's code image, then asks
// the probe to download with mode 3 for version part "03" or mode 2 for "02" and "00".
int DownloadToFlash(DriverState& s) {
  // The download needs the bound ports of a start.
  if (!s.link.progPort || !s.link.initPort)
    return 1;
  auto* segment =
      static_cast<agdi::SegmentRecord*>(CallHost(s.host, agdi::kCallbackNextSegment, nullptr));
  s.link.downloading = true;
  PrintBanner(s.link, s.config);
  s.link.progPort->ClearImages();
  bool result = false;
  // The walk ends at a null or zero-length segment, and each address keeps only its low 24 bits.
  while (segment && segment->length != 0) {
    result =
        s.link.progPort->LoadCode(segment->address & 0xFFFFFF, segment->bytes, segment->length);
    if (!result) {
      ShowVantor("Unable to import bin into cache.\nPlease Check your code size.");
      return 1;
    }
    segment =
        static_cast<agdi::SegmentRecord*>(CallHost(s.host, agdi::kCallbackNextSegment, segment));
  }
  // With no segment and another version, result stays false and 1 is returned.
  if (s.link.versionPart3 == "03")
    result = s.link.progPort->Download(3);
  if (s.link.versionPart3 == "02" || s.link.versionPart3 == "00")
    result = s.link.progPort->Download(2);
  if (!result)
    return 1; // Portwright has reported the cause
  s.link.downloading = false;
  // Reset-and-run is offered only to "03" probes.
  if (s.link.versionPart3 == "03" && s.config.Settings.Reset_and_Run) {
    if (!s.link.initPort->ResetAndRun()) {
      ShowVantor("Failed to reset probex!");
      return 1;
    }
    HostPrint("Application is running...\n");
  }
  return 0;
}

} // namespace vantor
