// Throughput of the staged Hidwire and Packwright pushing 64 KiB write and
// read streams to a virtual probe that answers at once. Reports per second
// count every 65-byte report of the direction's transaction.
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "LLDevice.h"
#include "Request.h"
#include "ScriptedPeer.h"
#include "StagePaths.h"
#include "StagedLink.h"
#include "platform/Environment.h"
#include "platform/Module.h"

#if defined(PROBEX_HAVE_BENCHMARK)
#include <benchmark/benchmark.h>
#endif

namespace {

constexpr uint32_t kStreamBytes = 64 * 1024;
// 256 chunks of one command, five data packets and one response.
constexpr double kReportsPerStream = (kStreamBytes / 256) * 7.0;

struct Link {
  std::unique_ptr<testsupport::ScriptedPeer> peer;
  std::unique_ptr<testsupport::StagedLink> staged;
  std::vector<uint8_t> buffer = std::vector<uint8_t>(kStreamBytes, 0xA5);

  bool Open() {
    peer = std::make_unique<testsupport::ScriptedPeer>(
        kProbexVendorId, kProbexProductId,
        testsupport::OverReports(testsupport::AnsweringProbe({0x0A})));
    if (!peer->Started()) {
      std::fprintf(stderr, "endpoint: %s\n", peer->Error().c_str());
      return false;
    }
    platform::SetEnv("PROBEX_VIRTUAL", peer->Path());
    // Bound once the device is open, as the programmer does.
    staged = std::make_unique<testsupport::StagedLink>("", false);
    return staged->Ready() && staged->Open() && staged->req->Request_DeviceInit(staged->dev);
  }
  bool Write() { return staged->req->WriteStream(0xF4, 0x07, buffer.data(), 0, kStreamBytes); }
  bool Read() { return staged->req->ReadStream(0xF4, 0x0A, buffer.data(), 0, kStreamBytes); }
};

} // namespace

#if defined(PROBEX_HAVE_BENCHMARK)

static void Run(benchmark::State& state, bool write) {
  Link link;
  if (!link.Open()) {
    state.SkipWithError("could not open the virtual probe");
    return;
  }
  for (auto _ : state) {
    if (!(write ? link.Write() : link.Read())) {
      state.SkipWithError("transaction failed");
      return;
    }
  }
  state.counters["reports/s"] =
      benchmark::Counter(kReportsPerStream * state.iterations(), benchmark::Counter::kIsRate);
  state.counters["KiB/s"] =
      benchmark::Counter(64.0 * state.iterations(), benchmark::Counter::kIsRate);
}

static void BM_WriteStream64K(benchmark::State& state) {
  Run(state, true);
}
static void BM_ReadStream64K(benchmark::State& state) {
  Run(state, false);
}
BENCHMARK(BM_WriteStream64K)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadStream64K)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();

#else

// Plain timing where Google Benchmark is not available (the Windows build).
int main() {
  Link link;
  if (!link.Open()) {
    std::fprintf(stderr, "could not open the virtual probe\n");
    return 1;
  }
  for (int write = 1; write >= 0; --write) {
    const int rounds = 10;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) {
      if (!(write ? link.Write() : link.Read())) {
        std::fprintf(stderr, "transaction failed\n");
        return 1;
      }
    }
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%s 64 KiB stream: %.0f reports/s, %.0f KiB/s\n", write ? "write" : "read",
                kReportsPerStream * rounds / seconds, 64.0 * rounds / seconds);
  }
  return 0;
}

#endif
