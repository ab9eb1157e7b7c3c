// Every fault the virtual probe can inject, in every phase of an IDE session
// where it means something: the staged Vantor8051 from the driver's test host
// against the staged probexsim. Each case checks the result of the call that
// met the fault, the message boxes, a printed text, the lost-connection
// notice, whether the support libraries were released, that the case ends in
// bounded time, and that the next start works once the fault is gone.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

#include "DriverTestSupport.h"
#include "platform/FilePath.h"
#include "platform/Module.h"

namespace drivertest {
namespace {

using testsupport::Join;
using Clock = std::chrono::steady_clock;

// A case that has not ended by its deadline hangs: report it and end the
// program, since the driver's threads cannot be taken back.
class Deadline {
public:
  Deadline(std::string what, std::chrono::seconds limit)
      : what_(std::move(what)), thread_([this, limit] {
          std::unique_lock<std::mutex> lock(mutex_);
          if (!done_cv_.wait_for(lock, limit, [this] { return done_; })) {
            std::fprintf(stderr, "%s: still running after %lld s, the case hangs\n", what_.c_str(),
                         static_cast<long long>(limit.count()));
            std::fflush(stderr);
            std::_Exit(1);
          }
        }) {}
  ~Deadline() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    done_cv_.notify_all();
    thread_.join();
  }

private:
  std::string what_;
  std::mutex mutex_;
  std::condition_variable done_cv_;
  bool done_ = false;
  std::thread thread_;
};

// Where in the session the fault hits, and the probe command it is aimed at.
enum class Phase {
  StartUp,    // F3:00, the first information read of a download-only start
  Download,   // F4:07, the code stream of the flash download
  DebugEntry, // F5:00, entering debug mode at the start
  CodeUpload, // F5:17, the code upload that ends the debug entry
  MemoryRead, // F5:13, an IDATA window read
  Run,        // F5:06, the run command
  Poll,       // F5:0D, the stop-status query of the run's poll loop
  Stop,       // F5:03, the halt of a stop request from a second thread
  Reset,      // F5:04, the target reset of AG_Init 0x040D in a debug session
  End,        // F4:01, leaving debug mode at the end of the connection
};

const char* CommandOf(Phase p) {
  switch (p) {
  case Phase::StartUp:
    return "F3:00";
  case Phase::Download:
    return "F4:07";
  case Phase::DebugEntry:
    return "F5:00";
  case Phase::CodeUpload:
    return "F5:17";
  case Phase::MemoryRead:
    return "F5:13";
  case Phase::Run:
    return "F5:06";
  case Phase::Poll:
    return "F5:0D";
  case Phase::Stop:
    return "F5:03";
  case Phase::Reset:
    return "F5:04";
  case Phase::End:
    return "F4:01";
  }
  return "";
}

// How the next start is reached once the fault is gone.
enum class Recovery {
  SameProbe,  // the fault fired once; the same probe serves the next start
  FreshProbe, // a chip fault: a probe without it, on the same chip state
  ByDownload, // as FreshProbe, and the chip is still protected: a download
              // unlocks it before the debug start
};

struct FaultCase {
  std::string name;
  Phase phase;
  std::vector<std::string> faults; // probexsim arguments
  uint32_t result;                 // of the call that met the fault
  Lines boxes;                     // the message boxes, in order
  std::string printed;             // a text the output window shows ("" for none)
  int notices;                     // lost-connection notices to the host
  bool released;                   // the support libraries are unloaded afterwards
  Recovery recovery = Recovery::SameProbe;
};

// The driver's error table.
const char* const kCode0 = "ERROR\tParameter is invaild! Or Target mcu is lost.\\n";
const char* const kCode11 =
    "ERROR\tUnable to send data!\\n Please check conncetion between probex and PC.";
const char* const kCode15 = "ERROR\tTimeout error occured on the usb bus!\\nPlease report this "
                            "situation to the equipment manufacturer.";
// Portwright's.
const char* const kCheckConnection = "ERROR\tPlease Check Connection!!!";
const char* const kCheckConnectionNl = "ERROR\tPlease Check Connection!!!\\n";
const char* const kUploadFailed = "ERROR\tCode Upload Failed.";
const char* const kInfoFailed = "VANTOR\tGet Probex Infomation Failed!";

std::vector<std::string> Fault(const std::string& kind, Phase phase) {
  return {"--fault", kind + "=" + CommandOf(phase)};
}

// The five faults that fire on one request, aimed at a phase's command, with
// the boxes each shows. Slow answers come after 800 ms: beyond the probe's
// 300 ms wait time, within the 2000 ms the request module waits until the
// probe has told its own.
struct Triggered {
  const char* phaseName;
  Phase phase;
  uint32_t result;
  Lines timeoutBoxes, echoBoxes, unplugBoxes;
  std::string printed;
  int notices;
  bool released;
  bool withWrongEcho = true;
};

void Add(std::vector<FaultCase>& cases, const Triggered& t) {
  struct {
    const char* kind;
    const char* suffix;
    const Lines& boxes;
  } faults[] = {{"timeout", "Timeout", t.timeoutBoxes},
                {"slow", "Slow", t.timeoutBoxes},
                {"report-id", "ReportId", t.timeoutBoxes},
                {"wrong-echo", "WrongEcho", t.echoBoxes},
                {"unplug", "Unplug", t.unplugBoxes}};
  for (const auto& f : faults) {
    if (!t.withWrongEcho && std::string(f.kind) == "wrong-echo")
      continue;
    cases.push_back({std::string(t.phaseName) + f.suffix, t.phase, Fault(f.kind, t.phase), t.result,
                     f.boxes, t.printed, t.notices, t.released});
  }
}

std::vector<FaultCase> Cases() {
  std::vector<FaultCase> cases = {
      // Start-up: the information read fails; nothing is declared lost or
      // released, the next start reuses what is bound. A slow answer within
      // the wait time is no fault.
      {"StartUpTimeout",
       Phase::StartUp,
       Fault("timeout", Phase::StartUp),
       1,
       {kInfoFailed},
       "",
       0,
       false},
      {"StartUpSlowWithinTheWaitTime",
       Phase::StartUp,
       Fault("slow", Phase::StartUp),
       0,
       {},
       "",
       0,
       false},
      {"StartUpReportId",
       Phase::StartUp,
       Fault("report-id", Phase::StartUp),
       1,
       {kInfoFailed},
       "",
       0,
       false},
      {"StartUpWrongEcho",
       Phase::StartUp,
       Fault("wrong-echo", Phase::StartUp),
       1,
       {kInfoFailed},
       "",
       0,
       false},
      {"StartUpUnplug",
       Phase::StartUp,
       Fault("unplug", Phase::StartUp),
       1,
       {kInfoFailed},
       "",
       0,
       false},

      // Download, chip faults: Portwright reports, the driver keeps the
      // connection.
      {"DownloadIdZero",
       Phase::Download,
       {"--fault", "id-zero"},
       1,
       {"ERROR\t ID Check Failed.\\n Device ID is  0x0000"},
       " ID Check Failed.",
       0,
       false,
       Recovery::FreshProbe},
      {"DownloadIdOnes",
       Phase::Download,
       {"--fault", "id-ones"},
       1,
       {"ERROR\t ID Check Failed.\\n Device ID is  0xFFFFFFFF"},
       " ID Check Failed.",
       0,
       false,
       Recovery::FreshProbe},
      {"DownloadLockedIsUnlocked",
       Phase::Download,
       {"--fault", "locked"},
       0,
       {},
       "Probex is unlocking mcu.Please wait for some time!!!\n",
       0,
       false,
       Recovery::FreshProbe},
      {"DownloadStaysLocked",
       Phase::Download,
       {"--fault", "locked", "--fault", "stuck-lock"},
       1,
       {"ERROR\tFailed to unlock rom!\\n Please try again!"},
       "Failed to unlock rom.",
       0,
       false,
       Recovery::ByDownload},
      {"DownloadCorruptCell",
       Phase::Download,
       {"--fault", "corrupt"},
       1,
       {"ERROR\tRom Verify Failed at 0x0000"},
       "Rom Verify Failed at 0x0000.\n",
       0,
       false,
       Recovery::FreshProbe},

      // Debug entry, chip faults: Portwright's message, then the error
      // table's; the connection is lost.
      {"DebugEntryIdZero",
       Phase::DebugEntry,
       {"--fault", "id-zero"},
       1,
       {"ERROR\tID Check Failed\\n Device ID is  0x0000", kCode0},
       "ID Check Failed",
       1,
       true,
       Recovery::FreshProbe},
      {"DebugEntryIdOnes",
       Phase::DebugEntry,
       {"--fault", "id-ones"},
       1,
       {"ERROR\tID Check Failed\\n Device ID is  0xFFFFFFFF", kCode0},
       "ID Check Failed",
       1,
       true,
       Recovery::FreshProbe},
      {"DebugEntryLocked",
       Phase::DebugEntry,
       {"--fault", "locked"},
       1,
       {"ERROR\tRom is Encrypted.\\n Please unlock your rom first for debug.", kCode0},
       "Rom is Encrypted.",
       1,
       true,
       Recovery::ByDownload},
  };
  // Download: Portwright reports the failed stream (and a failed leave after
  // an unplug); the driver returns 1 without a message of its own.
  Add(cases, {"Download",
              Phase::Download,
              1,
              {kCheckConnection},
              {kCheckConnection},
              {kCheckConnection, kCheckConnection},
              "Rom Write Failed.",
              0,
              false});
  // Debug entry: the error table's message, the connection is lost.
  Add(cases, {"DebugEntry",
              Phase::DebugEntry,
              1,
              {kCode15},
              {kCode0},
              {kCode11},
              "Enter DebugMode Failed.",
              1,
              true});
  Add(cases, {"CodeUpload",
              Phase::CodeUpload,
              1,
              {kCheckConnectionNl, kUploadFailed, kCode15},
              {},
              {kCheckConnectionNl, kUploadFailed, kCode11},
              "Rom Read Failed.\n",
              1,
              true,
              false});
  // The upload is one stream transaction of 64 chunks, and only its last
  // response's echo is checked: a wrong echo on the first chunk, whose data
  // came, goes unnoticed.
  cases.push_back({"CodeUploadWrongEchoOnAnEarlyChunk",
                   Phase::CodeUpload,
                   Fault("wrong-echo", Phase::CodeUpload),
                   0,
                   {},
                   "Rom Read Done.\n",
                   0,
                   false});
  // In a debug session: the error table's message, one release, one notice.
  Add(cases, {"MemoryRead", Phase::MemoryRead, 0, {kCode15}, {kCode0}, {kCode11}, "", 1, true});
  Add(cases, {"Run", Phase::Run, 0, {kCode15}, {kCode0}, {kCode11}, "", 1, true});
  Add(cases, {"Poll", Phase::Poll, 0, {kCode15}, {kCode0}, {kCode11}, "", 1, true});
  Add(cases, {"Stop", Phase::Stop, 0, {kCode15}, {kCode0}, {kCode11}, "", 1, true});
  Add(cases, {"Reset", Phase::Reset, 0, {kCode15}, {kCode0}, {kCode11}, "", 1, true});
  // End: Portwright reports the failed leave; everything is released, and the
  // notice goes nowhere because the host window is already unbound.
  Add(cases, {"End",
              Phase::End,
              0,
              {kCheckConnection},
              {kCheckConnection},
              {kCheckConnection},
              "Debug Exit Failed!!!",
              0,
              true});
  return cases;
}

DriverHost* host = nullptr;

bool SupportLibrariesLoaded() {
  for (const char* name : {"Hidwire", "Packwright", "Portwright"})
    if (!platform::LoadedModulePath(std::string(name) + platform::ModuleSuffix()).empty())
      return true;
  return false;
}

class DriverFaults : public ::testing::TestWithParam<FaultCase> {
protected:
  static void SetUpTestSuite() {
    // No settings file below the new current folder: every case runs with
    // the settings' load values.
    host = drivertest::NewSuiteDriverHost("fault_cwd");
  }
  static void TearDownTestSuite() {
    delete host;
    host = nullptr;
  }

  void SetUp() override {
    ASSERT_TRUE(host && host->Loaded());
    dir_ = testsupport::MakeTempDir("driver_fault");
    boxLog_ = Join(dir_, "boxes.txt");
    trace_ = Join(dir_, "trace.txt");
    platform::SetEnv("PROBEX_MSGBOX_LOG", boxLog_);
    host->segments = {{0, CountingLoop()}};
    host->Take();
  }
  void TearDown() override {
    host->End();
    host->Take();
    if (probe_) {
      EXPECT_EQ(probe_->Stop(), 0) << "the host broke the protocol:\n" << probe_->Log();
      probe_.reset();
    }
    platform::UnsetEnv("PROBEX_MSGBOX_LOG");
  }

  void StartProbe(const std::vector<std::string>& faults) {
    if (probe_) {
      EXPECT_EQ(probe_->Stop(), 0) << probe_->Log();
      probe_.reset();
    }
    testsupport::VirtualProbe::Options o;
    o.stateFile = Join(dir_, "chip.state"); // the next probe finds the same chip
    o.extraArgs = {"--trace",  trace_,     "--wait-time",  "300",
                   "--cpu-hz", "12000000", "--slow-delay", "800"};
    o.extraArgs.insert(o.extraArgs.end(), faults.begin(), faults.end());
    probe_ = std::make_unique<testsupport::VirtualProbe>(o);
    ASSERT_TRUE(probe_->Started()) << probe_->Log();
  }

  uint32_t Connect(bool debug) {
    host->Bind(debug);
    return host->Start();
  }

  // A run on a second thread, as the IDE runs one. It ends by itself when the
  // fault ends it; otherwise a stop request after `stopAfter` ends it.
  uint32_t RunThenStop(std::chrono::milliseconds stopAfter, uint32_t* stopResult) {
    std::atomic<bool> ended{false};
    uint32_t runResult = 99;
    std::thread run([&] {
      runResult = host->goStep(agdi::kGoRun, 0, nullptr);
      ended = true;
    });
    auto until = Clock::now() + stopAfter;
    while (!ended && Clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    uint32_t stop = ended ? 99 : host->goStep(agdi::kGoStop, 0, nullptr);
    run.join();
    if (stopResult)
      *stopResult = stop;
    return runResult;
  }

  // Brings the session to the phase and runs the call that meets the fault.
  uint32_t RunPhase(Phase phase) {
    switch (phase) {
    case Phase::StartUp:
      return Connect(false);
    case Phase::Download:
      EXPECT_EQ(Connect(false), 0u) << testsupport::ReadFile(boxLog_);
      return host->Download();
    case Phase::DebugEntry:
    case Phase::CodeUpload:
      return Connect(true);
    default:
      break;
    }
    EXPECT_EQ(Connect(true), 0u) << testsupport::ReadFile(boxLog_);
    host->Take();
    switch (phase) {
    case Phase::MemoryRead: {
      uint8_t bytes[16] = {};
      return host->Read(0xF3000010, bytes, sizeof bytes);
    }
    case Phase::Run:
    case Phase::Poll: {
      // A fault ends the run at once; the stop only ends a run that missed it.
      uint32_t stop = 0;
      uint32_t result = RunThenStop(std::chrono::milliseconds(3000), &stop);
      EXPECT_EQ(stop, 99u) << "the run went on after the fault";
      return result;
    }
    case Phase::Stop: {
      uint32_t stop = 99;
      uint32_t run = RunThenStop(std::chrono::milliseconds(300), &stop);
      EXPECT_EQ(run, 0u);
      return stop;
    }
    case Phase::Reset:
      return host->init(agdi::kInitReset, nullptr);
    case Phase::End:
      return host->End();
    default:
      return 99;
    }
  }

  std::unique_ptr<testsupport::VirtualProbe> probe_;
  std::string dir_, boxLog_, trace_;
};

TEST_P(DriverFaults, ReportReleaseOnceAndStartAgain) {
  const FaultCase& c = GetParam();
  Deadline deadline(c.name, std::chrono::seconds(60));
  StartProbe(c.faults);

  auto began = Clock::now();
  uint32_t result = RunPhase(c.phase);
  auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began);
  // The slowest case waits once for 2000 ms (start-up) or a few times for
  // 300 ms; well beyond that the driver waits for something that never comes.
  EXPECT_LT(took.count(), 8000) << "the phase took " << took.count() << " ms";

  bool aimed = c.faults.back().find(CommandOf(c.phase)) != std::string::npos;
  if (aimed) {
    EXPECT_GE(CountOf(TraceCommands(trace_), CommandOf(c.phase)), 1)
        << "the session never reached " << CommandOf(c.phase);
  }
  EXPECT_EQ(result, c.result);
  EXPECT_EQ(testsupport::SplitLines(testsupport::ReadFile(boxLog_)), c.boxes);
  std::string all = host->AllText();
  if (!c.printed.empty()) {
    EXPECT_NE(all.find(c.printed), std::string::npos) << all;
  }
  EXPECT_EQ(host->Take().lostNotices, c.notices);
  EXPECT_EQ(!SupportLibrariesLoaded(), c.released);
  if (c.released) {
    // Released once: until the next start the exports reach no probe, show
    // nothing and notify nothing.
    size_t sent = TraceCommands(trace_).size();
    uint8_t b = 0;
    host->Read(0xF0000030, &b, 1);
    EXPECT_EQ(host->goStep(agdi::kGoStep, 1, nullptr), 0u);
    EXPECT_EQ(TraceCommands(trace_).size(), sent);
    EXPECT_EQ(testsupport::SplitLines(testsupport::ReadFile(boxLog_)), c.boxes);
    EXPECT_EQ(host->Take().lostNotices, 0) << "a second release";
  }

  // The next start, with the fault gone.
  host->End();
  host->Take();
  std::filesystem::remove(boxLog_);
  if (c.recovery != Recovery::SameProbe)
    StartProbe({});
  if (c.recovery == Recovery::ByDownload) {
    ASSERT_EQ(Connect(false), 0u) << testsupport::ReadFile(boxLog_);
    ASSERT_EQ(host->Download(), 0u) << testsupport::ReadFile(boxLog_);
    host->End();
    host->Take();
  }
  ASSERT_EQ(Connect(true), 0u) << testsupport::ReadFile(boxLog_);
  uint8_t bytes[16] = {};
  EXPECT_EQ(host->Read(0xF3000010, bytes, sizeof bytes), 0u);
  EXPECT_EQ(host->goStep(agdi::kGoStep, 2, nullptr), 0u);
  auto seen = host->Take();
  EXPECT_EQ(seen.registerViews, 1);
  EXPECT_EQ(seen.lostNotices, 0);
  EXPECT_TRUE(testsupport::ReadFile(boxLog_).empty()) << testsupport::ReadFile(boxLog_);
}

INSTANTIATE_TEST_SUITE_P(Driver, DriverFaults, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.name; });

} // namespace
} // namespace drivertest
