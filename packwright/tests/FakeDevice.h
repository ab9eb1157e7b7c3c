#pragma once
// An in-process LLDevice for the packet engine's tests: records every payload
// sent, answers through a scripted probe (testsupport::AnsweringProbe or
// one built on it), and fails on demand.
#include <array>
#include <chrono>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "AnsweringProbe.h"
#include "LLDevice.h"

using testsupport::Payload;

class FakeDevice final : public LLDevice {
public:
  // Called for each payload sent; returns payloads to queue for reading.
  using Probe = testsupport::Responder;

  explicit FakeDevice(Probe probe = {}) : probe_(std::move(probe)) {}

  int32_t GetlastError() override { return lastError; }
  bool IsLLDeviceExist() override { return true; }
  bool ReservedOp1(uint32_t) override { return false; }
  bool ReservedOp2(uint32_t) override { return false; }
  bool OpenLLDevice(uint16_t, uint16_t) override { return true; }
  bool CloseLLDevice() override { return true; }
  bool SetMaxReadWaitTime(int32_t ms) override {
    waitMs = ms;
    return true;
  }

  bool Send(const uint8_t* data, uint32_t length) override {
    std::lock_guard lock(mutex_);
    Pace();
    if (length != 64)
      throw std::logic_error("engine sends whole payloads");
    Payload p;
    std::memcpy(p.data(), data, 64);
    if (failSendsFrom >= 0 && int(sent.size()) >= failSendsFrom &&
        (failSendsUntil < 0 || int(sent.size()) < failSendsUntil)) {
      sent.push_back(p);
      failedSends.push_back(sent.size() - 1);
      lastError = LlWriteFailed;
      return false;
    }
    sent.push_back(p);
    log.push_back({true, p});
    if (probe_)
      for (const auto& answer : probe_(p))
        queue.push_back(answer);
    return true;
  }

  bool Read(uint8_t* buffer, uint32_t length) override {
    std::lock_guard lock(mutex_);
    Pace();
    if (length != 64)
      throw std::logic_error("engine reads whole payloads");
    ++reads;
    if (queue.empty()) {
      lastError = LlReadTimeout;
      return false;
    }
    std::memcpy(buffer, queue.front().data(), 64);
    log.push_back({false, queue.front()});
    queue.pop_front();
    lastError = LlOk;
    return true;
  }

  struct Entry {
    bool send;
    Payload payload;
  };

  int32_t lastError = 0;
  int32_t waitMs = 0;
  int failSendsFrom = -1;  // index of the first Send that fails
  int failSendsUntil = -1; // first index that works again (-1: none)
  std::vector<size_t> failedSends;
  std::vector<Payload> sent;
  std::vector<Entry> log; // successful sends and reads, in order
  std::deque<Payload> queue;
  int reads = 0;
  std::chrono::microseconds pace{0}; // delay per report, to widen races

private:
  // Spins rather than sleeps: short sleeps are far coarser on some systems.
  void Pace() {
    if (!pace.count())
      return;
    auto until = std::chrono::steady_clock::now() + pace;
    while (std::chrono::steady_clock::now() < until)
      std::this_thread::yield();
  }
  Probe probe_;
  std::mutex mutex_;
};
