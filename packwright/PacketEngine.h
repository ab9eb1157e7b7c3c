#pragma once
// Runs one request as the probe's packet sequence over the bound device:
// builds the whole packet list, moves it, checks the group echo and hands
// the answer back. Every transaction holds the library mutex, so packets of
// different threads never interleave.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "ProbeProtocol.h"
#include "RequestRecord.h"

class LLDevice;

// One per loaded library; shared by every module object of the process.
std::mutex& LibraryMutex();

class PacketEngine {
public:
  // Runs the transaction. True when every packet moved, the final group echo
  // matched and the answer fitted the caller's buffers.
  bool Run(const RequestRecord& record);
  // Sends the reset packet and reads its answer, outside any transaction.
  bool ResetProtocol();

  uint8_t failedFlag = 0;
  uint32_t unitSize = probe::kDefaultUnitSize;
  std::vector<RequestRecord> chunks;
  LLDevice* device = nullptr;
  std::atomic<uint8_t> progress{0};

private:
  struct Element {
    bool send;
    uint8_t payload[probe::kPayloadSize];
  };
  void Build(const RequestRecord& record);
  bool Transfer();
  bool Parse(const RequestRecord& record);
  void FailurePath();

  std::vector<Element> elements_;
};
