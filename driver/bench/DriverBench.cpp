// Times the staged Vantor8051 on the staged virtual probe with its USB timing
// (one report per millisecond, as a full-speed HID probe):
//   1. entering debug mode on a Kyra M2 (the start with the 64 KiB code upload)
//      against the same requests sent straight through the staged Hidwire and
//      Packwright;
//   2. the stop: from the moment the simulated CPU reaches a breakpoint to the
//      return of AG_GoStep (run);
//   3. a 64 KiB XDATA read through AG_MemAcc against the same requests sent
//      straight;
//   4. the user's stop: from the stop request (AG_GoStep code 1 from a second
//      thread) to its return, and to the return of the run it stops.
// Not a test: scripts/perf-driver.sh starts probexsim (--usb-timing, --trace,
// --cpu-hz), points PROBEX_VIRTUAL at it and runs this program in a folder of
// its own. Every straight replay is checked against the probe's trace to send
// exactly the reports the driver sent.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "DriverHost.h"
#include "LLDevice.h"
#include "ProbeProtocol.h"
#include "Request.h"
#include "StagePaths.h"
#include "StagedLink.h"
#include "platform/Module.h"

namespace {

using Clock = std::chrono::steady_clock;
using drivertest::DriverHost;

double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// ---- The probe's trace ------------------------------------------------------------

// One report as probexsim traced it: its time on the probe's clock, its
// direction, and the rest of the line (hex and summary).
struct TracedReport {
  double time = 0;
  bool fromHost = false;
  std::string text;
};

class TraceReader {
public:
  explicit TraceReader(std::string path) : path_(std::move(path)) {}

  // Where the next reports will start.
  std::streamoff End() {
    std::ifstream in(path_, std::ios::binary | std::ios::ate);
    return in ? static_cast<std::streamoff>(in.tellg()) : 0;
  }

  std::vector<TracedReport> Since(std::streamoff offset) {
    std::vector<TracedReport> reports;
    std::ifstream in(path_, std::ios::binary);
    in.seekg(offset);
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r')
        line.pop_back();
      char* end = nullptr;
      double t = std::strtod(line.c_str(), &end);
      if (end == line.c_str())
        continue;
      std::string rest = end;
      rest.erase(0, rest.find_first_not_of(' '));
      bool host = rest.rfind("H>P ", 0) == 0;
      if (!host && rest.rfind("P>H ", 0) != 0)
        continue; // a note
      reports.push_back({t, host, rest});
    }
    return reports;
  }

private:
  std::string path_;
};

// The reports of two runs, times left out, must be the same.
bool SameReports(const std::vector<TracedReport>& a, const std::vector<TracedReport>& b,
                 std::string* first) {
  for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    const std::string x = i < a.size() ? a[i].text : "(none)";
    const std::string y = i < b.size() ? b[i].text : "(none)";
    if (x != y) {
      *first = "report " + std::to_string(i) + ":\n  driver: " + x + "\n  direct: " + y;
      return false;
    }
  }
  return true;
}

// ---- The same requests, straight through the staged transport ------------------

// The driver's own copies of Hidwire and Packwright, loaded only while the
// driver holds no connection (the device object is one per process), bound
// once the device is open, as the driver binds them.
class DirectLink {
public:
  bool Open() {
    if (!staged_.Ready() || !staged_.Open() || !staged_.req->Request_DeviceInit(staged_.dev))
      return false;
    request = staged_.req;
    return true;
  }
  Request* request = nullptr;

private:
  testsupport::StagedLink staged_{"KYRA_ICE", false};
};

// ---- The program the stop is measured on ---------------------------------------

// 0000 AF 31  MOV  R7,31h      outer count (0 = 256)
// 0002 AE 30  MOV  R6,30h      inner count of the first round (0 = 256)
// 0004 DE FE  DJNZ R6,$
// 0006 DF FC  DJNZ R7,0004h
// 0008 00     NOP              the breakpoint
// 0009 80 FE  SJMP $
constexpr uint32_t kBreakpointAddress = 0x0008;
const std::vector<uint8_t> kDelayLoop = {0xAF, 0x31, 0xAE, 0x30, 0xDE, 0xFE,
                                         0xDF, 0xFC, 0x00, 0x80, 0xFE};

// Machine cycles from PC 0 to the breakpoint: two MOVs, DJNZ of 2 cycles each;
// the inner loop runs inner times first, 256 times in every later round.
uint64_t CyclesToBreakpoint(uint8_t inner, uint8_t outer) {
  uint64_t first = inner ? inner : 256;
  uint64_t rounds = outer ? outer : 256;
  return 2 + 2 + (first + (rounds - 1) * 256) * 2 + rounds * 2;
}

// The counts whose run comes closest to (not beyond) the given cycles.
void CountsFor(uint64_t cycles, uint8_t* inner, uint8_t* outer) {
  for (uint64_t rounds = 1; rounds <= 255; ++rounds) {
    uint64_t fixed = 4 + (rounds - 1) * 512 + rounds * 2;
    if (cycles < fixed + 2 * 1 || cycles > fixed + 2 * 256)
      continue;
    *outer = static_cast<uint8_t>(rounds);
    *inner = static_cast<uint8_t>(((cycles - fixed) / 2) & 0xFF);
    return;
  }
  *outer = 20;
  *inner = 0;
}

double Span(const std::vector<TracedReport>& reports) {
  return reports.empty() ? 0 : reports.back().time - reports.front().time;
}

// ---- Figures ---------------------------------------------------------------------

struct Pair {
  double driver = 1e9, direct = 1e9; // best of the rounds
  std::vector<double> driverRounds, directRounds;
  void Add(double d, double s) {
    driverRounds.push_back(d);
    directRounds.push_back(s);
    driver = std::min(driver, d);
    direct = std::min(direct, s);
  }
  double Overhead() const { return (driver - direct) / direct * 100; }
};

std::string List(const std::vector<double>& v, double scale = 1, const char* format = "%.3f") {
  std::string out;
  for (double x : v) {
    char b[32];
    std::snprintf(b, sizeof b, format, x * scale);
    if (!out.empty())
      out += ' ';
    out += b;
  }
  return out;
}

struct Options {
  std::string trace;
  double cpuHz = 1200000;
  int rounds = 3;
  int stops = 24;
};

bool ParseArgs(int argc, char** argv, Options* o) {
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string k = argv[i];
    const char* v = argv[i + 1];
    if (k == "--trace")
      o->trace = v;
    else if (k == "--cpu-hz")
      o->cpuHz = std::atof(v);
    else if (k == "--rounds")
      o->rounds = std::atoi(v);
    else if (k == "--stops")
      o->stops = std::atoi(v);
    else
      return false;
  }
  return !o->trace.empty() && o->cpuHz > 0 && o->rounds > 0 && o->stops > 0 && argc % 2 == 1;
}

class Bench {
public:
  explicit Bench(const Options& o) : o_(o), trace_(o.trace) {}

  bool Run() {
    host_.mcuName = "KYRAM2";
    if (!host_.Loaded())
      return Fail("cannot load the staged Vantor8051");
    if (!DownloadImage())
      return false;
    if (!EnterDebug() || !Session())
      return false;
    Report();
    return true;
  }

private:
  bool Fail(const std::string& what) {
    std::fprintf(stderr, "driver_bench: %s\n", what.c_str());
    std::fprintf(stderr, "%s\n", host_.AllText().c_str());
    return false;
  }

  // A flash download session puts a 64 KiB image with the delay loop at 0
  // into the chip, as the IDE does before debugging.
  bool DownloadImage() {
    std::vector<uint8_t> image(0x10000);
    for (size_t i = 0; i < image.size(); ++i)
      image[i] = static_cast<uint8_t>(i * 13 + (i >> 8));
    std::copy(kDelayLoop.begin(), kDelayLoop.end(), image.begin());
    host_.segments = {{0, image}};
    host_.Bind(false);
    if (host_.Start() != 0 || host_.Download() != 0)
      return Fail("the flash download failed");
    host_.End();
    host_.Take();
    return true;
  }

  // The start with debug asked for: probe information, supply and clock, the
  // debug entry with identifier and protection checks, and the code upload.
  bool EnterDebug() {
    for (int round = 0; round < o_.rounds; ++round) {
      host_.Bind(true);
      auto from = trace_.End();
      auto t0 = Clock::now();
      uint32_t started = host_.Start();
      auto t1 = Clock::now();
      auto driverReports = trace_.Since(from);
      host_.End();
      host_.Take();
      if (started != 0)
        return Fail("the start with debug failed");

      DirectLink link;
      auto tOpen = Clock::now();
      if (!link.Open())
        return Fail("cannot open the probe straight through Hidwire and Packwright");
      opening_.push_back(Seconds(Clock::now() - tOpen));
      Request* r = link.request;
      std::vector<uint8_t> code(0x10000);
      uint8_t info[probe::probecmd::kInfoSize];
      uint8_t reply[4];
      const uint8_t supply = 1, clock = 0; // the settings' defaults
      from = trace_.End();
      auto t2 = Clock::now();
      bool ok =
          r->ReadCmd_bytes(probe::kGroupProbe, probe::probecmd::kReadInfo, info, sizeof info) &&
          r->SetRequestWaitTime(2000) &&
          r->WriteCmd_bytes(probe::kGroupProbe, probe::probecmd::kSetSupply, &supply, 1) &&
          r->WriteCmd_bytes(probe::kGroupProbe, probe::probecmd::kSetClock, &clock, 1) &&
          r->ReadCmd_bytes(probe::kGroupProbe, probe::probecmd::kReadInfo, info, sizeof info) &&
          r->WriteCmd(probe::kGroupDebug, probe::debugcmd::kEnter) &&
          r->ReadCmd_bytes(probe::kGroupDebug, probe::debugcmd::kReadChipId, reply, 4) &&
          r->ReadCmd_bytes(probe::kGroupDebug, probe::debugcmd::kLockState, reply, 4);
      if (ok) {
        r->ResetWRUnitSize(probe::kDefaultUnitSize);
        const auto& c = probe::kCodeArea;
        ok = r->WriteCmd(c.debugGroup, c.debugReadBegin) &&
             r->ReadStream(c.debugGroup, c.debugReadData, code.data(), 0, 0x10000) &&
             r->WriteCmd(c.debugGroup, c.debugReadEnd);
      }
      auto t3 = Clock::now();
      auto directReports = trace_.Since(from);
      ok = ok && r->WriteCmd(probe::kGroupProgram, probe::progcmd::kLeave);
      if (!ok)
        return Fail("a straight request failed");
      std::string difference;
      if (!SameReports(driverReports, directReports, &difference))
        return Fail("the straight requests differ from the driver's at " + difference);
      if (std::memcmp(code.data(), kDelayLoop.data(), kDelayLoop.size()) != 0)
        return Fail("the uploaded code is not the downloaded image");
      enter_.Add(Seconds(t1 - t0), Seconds(t3 - t2));
      enterReports_ = driverReports.size();
      // Where the host's time goes: between the first and the last report
      // (the probe's clock), or before and after them.
      enterSpans_.Add(Span(driverReports), Span(directReports));
    }
    return true;
  }

  // One debug session: the stops, then the XDATA reads (the straight reads
  // follow once the driver has let the probe go).
  bool Session() {
    host_.Bind(true);
    if (host_.Start() != 0)
      return Fail("the start with debug failed");
    host_.Take();
    host_.AddBreakpoint(agdi::TagAddress(agdi::kSpaceCode, kBreakpointAddress));
    for (int i = 0; i < o_.stops; ++i)
      if (!Stop(i))
        return false;
    host_.ClearBreakpoints();
    for (int i = 0; i < o_.stops; ++i)
      if (!UserStop(i))
        return false;

    std::vector<std::vector<TracedReport>> driverReads;
    for (int round = 0; round < o_.rounds; ++round) {
      std::vector<uint8_t> buffer(0x10000, 0xCC);
      auto from = trace_.End();
      auto t0 = Clock::now();
      host_.Host().ReadMemory(agdihost::Space::Xdata, 0, buffer.data(), 0x10000);
      auto t1 = Clock::now();
      driverReads.push_back(trace_.Since(from));
      xdataDriver_.push_back(Seconds(t1 - t0));
    }
    bool lost = host_.Take().lostNotices != 0;
    host_.End();
    host_.Take();
    if (lost)
      return Fail("the connection was lost during the session");

    DirectLink link;
    if (!link.Open())
      return Fail("cannot open the probe straight through Hidwire and Packwright");
    Request* r = link.request;
    if (!r->WriteCmd(probe::kGroupDebug, probe::debugcmd::kEnter))
      return Fail("cannot enter debug mode straight");
    for (int round = 0; round < o_.rounds; ++round) {
      std::vector<uint8_t> buffer(0x10000, 0xCC);
      const auto& x = probe::kXdataArea;
      auto from = trace_.End();
      auto t0 = Clock::now();
      bool ok = true;
      for (uint32_t a = 0; ok && a < 0x10000; a += 256)
        ok = r->ReadStream(x.group, x.readData, buffer.data() + a, a, 256);
      auto t1 = Clock::now();
      if (!ok)
        return Fail("a straight XDATA read failed");
      std::string difference;
      if (!SameReports(driverReads[static_cast<size_t>(round)], trace_.Since(from), &difference))
        return Fail("the straight XDATA reads differ from the driver's at " + difference);
      xdata_.Add(xdataDriver_[static_cast<size_t>(round)], Seconds(t1 - t0));
    }
    r->WriteCmd(probe::kGroupProgram, probe::progcmd::kLeave);
    return true;
  }

  // One run from PC 0 to the breakpoint. The CPU reaches it a known number of
  // machine cycles after the probe took the run command; both times are on
  // the probe's clock (its trace), the call's span on ours.
  bool Stop(int i) {
    // Hit times 100 ms after the run command and later, spread evenly over
    // more than one poll period (polls follow the run command, so the delay
    // sets where in the period the hit falls).
    const double delay = 0.100 + 0.062 * i / o_.stops;
    uint8_t inner = 0, outer = 0;
    CountsFor(static_cast<uint64_t>(delay * o_.cpuHz / 12), &inner, &outer);
    uint8_t counts[2] = {inner, outer};
    agdihost::Host& host = host_.Host();
    if (!host.WriteMemory(agdihost::Space::Data, 0x30, counts, 2).ok() ||
        !host.WriteRegister(agdi::kRegPc, 0).ok())
      return Fail("cannot prepare the run");
    auto from = trace_.End();
    auto t0 = Clock::now();
    host.Run();
    auto t1 = Clock::now();
    if (host.CurrentPc() != agdi::TagAddress(agdi::kSpaceCode, kBreakpointAddress))
      return Fail("the run did not stop at the breakpoint");
    auto reports = trace_.Since(from);
    const TracedReport* run = nullptr;
    for (const auto& rep : reports)
      if (rep.fromHost && rep.text.find("| command F5:06 ") != std::string::npos)
        run = &rep;
    if (reports.empty() || !run)
      return Fail("the run command is not in the trace");
    // The modelled clock runs in slices of a millisecond's cycles, each as
    // soon as its time has come: the breakpoint is reached when its slice
    // starts.
    const double cyclesPerSlice = std::max(1.0, std::floor(o_.cpuHz / 12 / 1000));
    const double cycles = static_cast<double>(CyclesToBreakpoint(inner, outer));
    const double hitAfterRun = std::floor(cycles / cyclesPerSlice) * cyclesPerSlice * 12 / o_.cpuHz;
    const double hit = run->time + hitAfterRun;
    // Upper bound on our clock: the call cannot have reached the probe
    // before it began.
    StopFigure f;
    f.latency = Seconds(t1 - t0) - (hit - reports.front().time);
    f.probeSide = reports.back().time - hit;
    f.hitAfterRun = hitAfterRun;
    // The first stop-status query the probe takes after the hit sees the
    // stop; its answer is the next report.
    for (size_t k = 0; k + 1 < reports.size(); ++k) {
      const auto& rep = reports[k];
      if (rep.fromHost && rep.time >= hit &&
          rep.text.find("| command F5:0D ") != std::string::npos) {
        f.detected = reports[k + 1].time - hit;
        break;
      }
    }
    stops_.push_back(f);
    return true;
  }

  // A run of the jump to itself after the breakpoint, stopped from a second
  // thread at times spread over more than one poll period.
  bool UserStop(int i) {
    agdihost::Host& host = host_.Host();
    if (!host.WriteRegister(agdi::kRegPc, kBreakpointAddress + 1).ok())
      return Fail("cannot prepare the run");
    Clock::time_point runReturned;
    std::thread run([&] {
      host.Run();
      runReturned = Clock::now();
    });
    std::this_thread::sleep_for(std::chrono::microseconds(100000 + 62000 * i / o_.stops));
    auto asked = Clock::now();
    uint32_t stopped = host.Stop();
    auto answered = Clock::now();
    run.join();
    if (stopped != 1)
      return Fail("the stop request failed");
    userStops_.push_back({Seconds(answered - asked), Seconds(runReturned - asked)});
    return true;
  }

  void Report() {
    std::printf("Vantor8051 on probexsim --usb-timing (1 ms a report), KYRAM2\n");
    std::printf("best of %d rounds; all rounds in brackets (s)\n\n", o_.rounds);
    std::printf("1. debug entry (AG_Init start with debug, 64 KiB code upload, %zu reports)\n",
                enterReports_);
    std::printf("   driver %.3f s [%s]\n", enter_.driver, List(enter_.driverRounds).c_str());
    std::printf("   same requests alone %.3f s [%s]\n", enter_.direct,
                List(enter_.directRounds).c_str());
    std::printf("   host work %+.2f %% (target: at most 5 %%)\n", enter_.Overhead());
    std::printf("   first to last report on the probe's clock: driver %.3f s [%s], alone %.3f s "
                "[%s]\n",
                enterSpans_.driver, List(enterSpans_.driverRounds).c_str(), enterSpans_.direct,
                List(enterSpans_.directRounds).c_str());
    std::printf("   of the driver's part before the first report: loading Hidwire and Packwright "
                "and opening the probe alone takes [%s] ms\n\n",
                List(opening_, 1e3, "%.1f").c_str());

    std::vector<double> lat, side, seen;
    for (const auto& f : stops_) {
      lat.push_back(f.latency);
      side.push_back(f.probeSide);
      seen.push_back(f.detected);
    }
    auto sorted = lat;
    std::sort(sorted.begin(), sorted.end());
    double mean = 0;
    for (double x : lat)
      mean += x / static_cast<double>(lat.size());
    std::printf("2. stop latency, breakpoint reached -> AG_GoStep (run) returns, %zu runs at "
                "--cpu-hz %.0f\n",
                stops_.size(), o_.cpuHz);
    std::printf("   min %.1f ms, median %.1f ms, mean %.1f ms, max %.1f ms\n", sorted.front() * 1e3,
                sorted[sorted.size() / 2] * 1e3, mean * 1e3, sorted.back() * 1e3);
    std::printf("   per run (ms): %s\n", List(lat, 1e3, "%.1f").c_str());
    std::printf("   probe side, hit -> last report (ms): %s\n", List(side, 1e3, "%.0f").c_str());
    std::printf("   hit -> answer of the poll that saw it (ms), max %.0f: %s\n",
                *std::max_element(seen.begin(), seen.end()) * 1e3, List(seen, 1e3, "%.0f").c_str());
    std::printf("   (target: at most one poll period, 50 ms, plus the poll's requests)\n\n");

    std::printf("3. XDATA 0x0000-0xFFFF through AG_MemAcc (256 reads of 256 bytes)\n");
    std::printf("   driver %.3f s [%s]\n", xdata_.driver, List(xdata_.driverRounds).c_str());
    std::printf("   same requests alone %.3f s [%s]\n", xdata_.direct,
                List(xdata_.directRounds).c_str());
    std::printf("   host work %+.2f %% (target: at most 5 %%)\n\n", xdata_.Overhead());

    std::vector<double> answer, run;
    for (const auto& [a, r] : userStops_) {
      answer.push_back(a);
      run.push_back(r);
    }
    std::printf("4. user stop, %zu runs stopped from a second thread\n", userStops_.size());
    std::printf("   request -> AG_GoStep (stop) returns: %s\n", Summary(answer).c_str());
    std::printf("   request -> AG_GoStep (run) returns:  %s\n", Summary(run).c_str());
    std::printf("   (target: one poll period plus the stop's own requests and its 50 ms wait)\n");
  }

  static std::string Summary(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    char b[96];
    std::snprintf(b, sizeof b, "min %.1f ms, median %.1f ms, max %.1f ms", v.front() * 1e3,
                  v[v.size() / 2] * 1e3, v.back() * 1e3);
    return b;
  }

  struct StopFigure {
    double latency = 0, probeSide = 0, hitAfterRun = 0;
    double detected = -1; // hit -> answer of the poll that saw it; -1: no such poll
  };

  Options o_;
  TraceReader trace_;
  DriverHost host_{testsupport::StagedModule("Vantor8051")};
  Pair enter_, xdata_, enterSpans_;
  std::vector<double> opening_; // loading Hidwire and Packwright, opening the probe
  size_t enterReports_ = 0;
  std::vector<double> xdataDriver_;
  std::vector<StopFigure> stops_;
  std::vector<std::pair<double, double>> userStops_; // request -> stop returns, -> run returns
};

} // namespace

int main(int argc, char** argv) {
  Options o;
  if (!ParseArgs(argc, argv, &o)) {
    std::fprintf(stderr, "usage: driver_bench --trace FILE [--cpu-hz N] [--rounds N] [--stops "
                         "N]\n  (run by scripts/perf-driver.sh)\n");
    return 2;
  }
  return Bench(o).Run() ? 0 : 1;
}
