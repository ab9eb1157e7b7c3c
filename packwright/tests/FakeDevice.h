#pragma once
// An in-process LLDevice for the packet engine's tests: records every payload
// sent, answers through a scripted probe, and fails on demand.
#include <array>
#include <chrono>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "LLDevice.h"

using Payload = std::array<uint8_t, 64>;

class FakeDevice final : public LLDevice {
public:
  // Called for each payload sent; returns payloads to queue for reading.
  using Probe = std::function<std::vector<Payload>(const Payload&)>;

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

// A probe that answers the protocol at once (see MiniProbe of the endpoint
// peer for the same rules): responses echo the group with bit 4 cleared,
// carry status 0x1234 and reply bytes 0x40 + i; read streams (commands in
// readCommands) deliver bytes (address + i) & 0xFF; a reset is answered with
// type 5.
inline FakeDevice::Probe AnsweringProbe(std::vector<uint8_t> readCommands, uint8_t echoXor = 0) {
  struct State {
    uint32_t writeLeft = 0;
    uint8_t group = 0;
  };
  auto state = std::make_shared<State>();
  return [state, readCommands, echoXor](const Payload& p) {
    std::vector<Payload> out;
    auto response = [&](uint8_t group) {
      Payload r{};
      r[1] = 2;
      r[2] = static_cast<uint8_t>((group & ~0x10) ^ echoXor);
      r[5] = 0x12;
      r[6] = 0x34;
      r[14] = 1;
      for (int i = 0; i < 48; ++i)
        r[16 + i] = static_cast<uint8_t>(0x40 + i);
      return r;
    };
    if (p[1] == 1) {
      uint32_t address = uint32_t(p[6]) << 24 | uint32_t(p[7]) << 16 | uint32_t(p[8]) << 8 | p[9];
      uint32_t length =
          uint32_t(p[10]) << 24 | uint32_t(p[11]) << 16 | uint32_t(p[12]) << 8 | p[13];
      state->group = p[2];
      bool read = std::find(readCommands.begin(), readCommands.end(), p[3]) != readCommands.end();
      if (length && read) {
        for (uint32_t done = 0; done < length; done += 60) {
          Payload d{};
          uint32_t n = std::min<uint32_t>(60, length - done);
          d[1] = 4;
          d[3] = static_cast<uint8_t>(n);
          for (uint32_t i = 0; i < n; ++i)
            d[4 + i] = static_cast<uint8_t>(address + done + i);
          out.push_back(d);
        }
        out.push_back(response(p[2]));
      } else if (length) {
        state->writeLeft = length;
      } else {
        out.push_back(response(p[2]));
      }
    } else if (p[1] == 3) {
      state->writeLeft -= std::min<uint32_t>(state->writeLeft, p[3]);
      if (state->writeLeft == 0)
        out.push_back(response(state->group));
    } else if (p[1] == 5) {
      Payload r{};
      r[1] = 5;
      out.push_back(r);
    }
    return out;
  };
}
