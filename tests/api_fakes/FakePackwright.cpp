// Fake request module: records every request with its fields, answers as the
// environment says (see FakeLog.h).
#include <cstdlib>
#include <sstream>

#include "FakeLog.h"
#include "ModuleExport.h"
#include "Request.h"

namespace {

// Only the low byte of the command is compared. For example, PROBEX_FAKE_FAIL="f4,12" also fails
// command 0x112. Empty entries are skipped, and an unset variable fails nothing.
bool Fails(uint32_t command) {
  std::stringstream list(fake::Env("PROBEX_FAKE_FAIL"));
  std::string code;
  while (std::getline(list, code, ','))
    if (!code.empty() && std::strtoul(code.c_str(), nullptr, 16) == (command & 0xFF))
      return true;
  return false;
}

// Group and command are logged as their low bytes in two hex digits: WriteCmd with group 0xF4 and
// command 0x12 gives "WriteCmd f4 12".
std::string Head(const char* operation, uint32_t group, uint32_t command) {
  return std::string(operation) + " " + fake::Hex(group & 0xFF) + " " + fake::Hex(command & 0xFF);
}

class FakeRequest final : public Request {
public:
  bool SetRequestWaitTime(int32_t ms) override {
    fake::Log("SetRequestWaitTime " + std::to_string(ms));
    // Answers false on every call, so callers that pass this result on report failure.
    return false;
  }
  bool ResetRequest() override {
    fake::Log("ResetRequest");
    return true;
  }
  int32_t GetLastError() override {
    fake::Log("GetLastError");
    return std::atoi(fake::Env("PROBEX_FAKE_LASTERROR").c_str());
  }
  bool Request_DeviceInit(LLDevice* device) override {
    fake::Log(std::string("Request_DeviceInit ") + (device ? "device" : "null"));
    return fake::Env("PROBEX_FAKE_BIND") != "fail";
  }
  bool WriteStream(uint32_t group, uint32_t command, const uint8_t* buffer, uint32_t address,
                   uint32_t length) override {
    // A null buffer is logged as "plain". Otherwise the address and length are logged in hex, with
    // at most the first four data bytes.
    if (!buffer)
      fake::Log(Head("WriteStream", group, command) + " plain");
    else
      fake::Log(Head("WriteStream", group, command) + " at " + fake::Hex(address, 1) + " len " +
                fake::Hex(length, 1) + " data " + fake::HexBytes(buffer, length < 4 ? length : 4));
    return !Fails(command);
  }
  bool WriteCmd_bytes(uint32_t group, uint32_t command, const uint8_t* bytes,
                      uint32_t count) override {
    fake::Log(Head("WriteCmd_bytes", group, command) + " " +
              (bytes ? fake::HexBytes(bytes, count) : "null"));
    return !Fails(command);
  }
  bool WriteCmd_statcode(uint32_t group, uint32_t command, const uint16_t* word) override {
    fake::Log(Head("WriteCmd_statcode", group, command) + " " +
              (word ? fake::Hex(*word, 4) : "null"));
    return !Fails(command);
  }
  bool WriteCmd(uint32_t group, uint32_t command) override {
    fake::Log(Head("WriteCmd", group, command));
    return !Fails(command);
  }
  bool ReadStream(uint32_t group, uint32_t command, uint8_t* buffer, uint32_t address,
                  uint32_t length) override {
    if (!buffer) {
      fake::Log(Head("ReadStream", group, command) + " plain");
    } else {
      fake::Log(Head("ReadStream", group, command) + " at " + fake::Hex(address, 1) + " len " +
                fake::Hex(length, 1));
      // Each byte tells where it came from, so callers can check placement.
      for (uint32_t i = 0; i < length; ++i)
        buffer[i] = static_cast<uint8_t>(address + i);
    }
    return !Fails(command);
  }
  bool ReadCmd_bytes(uint32_t group, uint32_t command, uint8_t* buffer, uint32_t count) override {
    fake::Log(Head("ReadCmd_bytes", group, command) + " " + std::to_string(count));
    // The failure is checked before any reply is copied, so a failing read leaves the buffer
    // untouched.
    if (Fails(command))
      return false;
    std::string reply = fake::Env("PROBEX_FAKE_REPLY");
    // Two hex characters give one byte. Filling stops at count or at the end of the reply,
    // whichever comes first: reply "123456" with count 4 fills 12 34 56 and leaves the fourth byte
    // as it was.
    for (uint32_t i = 0; buffer && i < count && 2 * i + 1 < reply.size(); ++i)
      buffer[i] = static_cast<uint8_t>(std::strtoul(reply.substr(2 * i, 2).c_str(), nullptr, 16));
    return true;
  }
  bool ReadCmd_statcode(uint32_t group, uint32_t command, uint16_t* word) override {
    fake::Log(Head("ReadCmd_statcode", group, command));
    // 0xBEEF is written even when the command is set to fail.
    if (word)
      *word = 0xBEEF;
    return !Fails(command);
  }
  bool ReadCmd(uint32_t group, uint32_t command) override {
    fake::Log(Head("ReadCmd", group, command));
    return !Fails(command);
  }
  void ResetWRUnitSize(uint32_t size) override {
    fake::Log("ResetWRUnitSize " + std::to_string(size));
  }
  uint8_t GetBGTaskProgress() override {
    fake::Log("GetBGTaskProgress");
    // A fixed value, so tests can check that the progress is passed through.
    return 42;
  }
};

// Only the module handed out last is remembered; ReleseRequestModule deletes that one.
FakeRequest* current = nullptr;

} // namespace

PROBEX_EXPORT Request* GetRequestModule() {
  fake::Log("GetRequestModule");
  // Each call creates a new module and replaces current with it.
  current = new FakeRequest;
  return current;
}

PROBEX_EXPORT void ReleseRequestModule() {
  fake::Log("ReleseRequestModule");
  delete current;
  // Cleared so that a second release deletes nothing.
  current = nullptr;
}
