// A download with the real progress dialog (no PROBEX_MSGBOX_LOG): what the
// dialog shows is read back at each printed line, from the worker thread that
// prints it. With PORT_DIALOG_DIR set, the test also waits there, while the
// dialog shows "Proggramming...", for a screenshot to be taken.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "LLDevice.h"
#include "McuDescription.h"
#include "PortInterfaces.h"
#include "Request.h"
#include "StagePaths.h"
#include "StagedLink.h"
#include "VirtualProbe.h"
#include "driverconfig/McuFiles.h"
#include "platform/Environment.h"
#include "platform/Module.h"
#include "platform/ProgressDialog.h"

namespace {

// Holds one printed line and the dialog as read when that line was printed. An empty dialog means
// none was open.
struct Seen {
  std::string line;
  std::optional<platform::ProgressDialogView> dialog;
};
// The printer runs on the download's worker thread, so seen is guarded by this mutex. The test
// reads it only after the download, the link and the module are gone.
std::mutex seenMutex;
std::vector<Seen> seen;

// Writes dialog-up into PORT_DIALOG_DIR, then polls for shot-done every 50 ms, at most 300 times.
// The download therefore waits at most about 15 s and then goes on without a screenshot.
void WaitForScreenshot() {
  auto dir = platform::GetEnv("PORT_DIALOG_DIR");
  if (!dir || dir->empty())
    return;
  testsupport::WriteFile(testsupport::Join(*dir, "dialog-up"), "up\n");
  std::string done = testsupport::Join(*dir, "shot-done");
  for (int i = 0; i < 300; ++i) {
    if (std::FILE* f = std::fopen(done.c_str(), "rb")) {
      std::fclose(f);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// Formats the line into 512 bytes, cutting longer lines. The dialog snapshot is taken first so it
// matches this line, and the screenshot wait happens before the lock is taken.
int SnapshotPrinter(const char* format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  Seen s{buffer, platform::ReadProgressDialog()};
  // rfind at position 0 acts as a prefix test, so only lines starting with "Rom Write Done" wait.
  if (s.line.rfind("Rom Write Done", 0) == 0)
    WaitForScreenshot();
  std::lock_guard<std::mutex> lock(seenMutex);
  seen.push_back(std::move(s));
  return 0;
}

TEST(ProgressDialog, ShowsEachStepOfADownload) {
  platform::UnsetEnv("PROBEX_MSGBOX_LOG");
  testsupport::VirtualProbe::Options o;
  o.mcu = "KYRAM2";
  testsupport::VirtualProbe probe(o);
  ASSERT_TRUE(probe.Started());
  testsupport::StagedLink link("KYRA_ICE");
  ASSERT_TRUE(link.Ready());
  LLDevice* device = link.dev;
  Request* request = link.req;
  platform::Module ports(testsupport::StagedModule("Portwright", "KYRA_ICE"));
  DeviceInitPort* init = ports.Export<GetProbexInitFn>("Get_ProbexInit")();
  KeilDisplayPort* display = ports.Export<GetKeilDisplayFn>("Get_KeilDisplay")();
  ProgPort* prog = ports.Export<GetProgPortFn>("Get_ProgPort")();
  ASSERT_TRUE(init && display && prog);
  ASSERT_TRUE(device->OpenLLDevice(0x1D7F, 2));

  McuDescription m;
  ASSERT_TRUE(LoadMcuDescriptionFile(
      testsupport::Join(
          testsupport::Join(testsupport::Join(testsupport::StageDir(), "KYRA_ICE"), "KYRAM2"),
          "KYRAM2.ini"),
      m));
  FlashDownloadSettings settings;
  init->SetRequestModule(request);
  init->Configure(&settings, m.CodeType, m.OptionType, m.DebugID, m.ProgID, m.BpNum, m.AlignMode,
                  m.SectionSize, m.XramSize, m.CodeSize, m.OptionSize, m.EepromSize,
                  m.RomDefaultValue);
  display->SetMessagePrinter(SnapshotPrinter);
  std::vector<uint8_t> program(0x8000);
  for (size_t i = 0; i < program.size(); ++i)
    program[i] = static_cast<uint8_t>(i * 3);
  // 32 KiB of bytes i*3, cut to 8 bits, loaded at address 0.
  ASSERT_TRUE(prog->LoadCode(0, program.data(), uint32_t(program.size())));
  EXPECT_TRUE(prog->Download(3));
  EXPECT_FALSE(platform::ReadProgressDialog()); // closed once the download ended

  // Everything on the host side is released before the probe is stopped. The probe's exit code 0
  // means it reported no protocol fault.
  device->CloseLLDevice();
  link.Release();
  ports.Reset();
  EXPECT_EQ(probe.Stop(), 0) << probe.Log();

  // Six printed lines, one snapshot each: ID check, erase, write, read, verify and checksum.
  ASSERT_EQ(seen.size(), 6u);
#ifdef _WIN32
  struct Want {
    const char* prefix;
    const char* status;
    const char* percent;
    int position;
  } want[6] = {{"ID Check Done.", "Initializing...", "0%", 0},
               {"Rom MacroErase Done.", "Initializing...", "0%", 0},
               {"Rom Write Done", "Proggramming...", "100%", 100},
               {"Rom Read Done", "Uploading...", "100%", 100},
               {"Rom Verify Done", "Verifying...", "0%", 0},
               {"Rom CheckSum", "Verifying...", "0%", 0}};
  // Write and Read show 100 % when their lines are printed, since each step has finished. Verify
  // and CheckSum show the verify status at 0 %.
  for (size_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(seen[i].line);
    EXPECT_EQ(seen[i].line.rfind(want[i].prefix, 0), 0u);
    ASSERT_TRUE(seen[i].dialog);
    EXPECT_EQ(seen[i].dialog->caption, "Vantor");
    EXPECT_EQ(seen[i].dialog->status, want[i].status);
    EXPECT_EQ(seen[i].dialog->percentText, want[i].percent);
    EXPECT_EQ(seen[i].dialog->position, want[i].position);
  }
#else
  // No dialog on this build: the steps run all the same.
  for (const auto& s : seen)
    EXPECT_FALSE(s.dialog);
#endif
}

} // namespace
