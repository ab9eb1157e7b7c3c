/*
 * Serves one host at a time over a single-instance Windows named pipe in message mode. Create
 * makes the pipe and a shutdown event. Accept waits for a client, and Receive and Send each move
 * one message. Each of these runs its own overlapped operation through Wait, which also wakes on
 * the shutdown event. Shutdown sets that event once, so a blocked call returns and later calls
 * fail at once; the destructor shuts down before closing both handles.
 */
#include "platform/EndpointServer.h"

#include <windows.h>

#include <atomic>
#include <cstdio>

#include "platform/Text.h"

namespace platform {

namespace {

// The pipe buffer for each direction is 4160 bytes.
constexpr DWORD kPipeBuffer = 65 * 64;

std::string LastErrorText(const char* what) {
  char text[64];
  // The text is cut to fit 64 bytes, so a long name loses its tail.
  std::snprintf(text, sizeof text, "%s: error %lu", what, GetLastError());
  return text;
}

class PipeEndpointServer final : public EndpointServer {
public:
  PipeEndpointServer(HANDLE pipe, HANDLE shutdownEvent)
      : pipe_(pipe), shutdownEvent_(shutdownEvent) {}

  ~PipeEndpointServer() override {
    Shutdown();
    CloseHandle(pipe_);
    CloseHandle(shutdownEvent_);
  }

  bool Accept(int timeoutMs) override {
    if (shutdown_)
      return false;
    // The one pipe instance is reused: a host that went away leaves it
    // connected until it is disconnected here.
    Disconnect();
    for (;;) {
      Overlapped op;
      // Without an event the operation cannot be waited for, so the accept fails.
      if (!op.event)
        return false;
      if (ConnectNamedPipe(pipe_, &op.ov)) {
        connected_ = true;
        return true;
      }
      DWORD error = GetLastError();
      if (error == ERROR_PIPE_CONNECTED) {
        connected_ = true;
        return true;
      }
      if (error == ERROR_NO_DATA) {
        // A host connected and already left: start over.
        DisconnectNamedPipe(pipe_);
        continue;
      }
      if (error != ERROR_IO_PENDING)
        return false;
      DWORD transferred = 0;
      // A timeout, a shutdown or a failure all return false, and the pipe stays unconnected.
      if (Wait(op, timeoutMs, &transferred) != WaitResult::Done)
        return false;
      connected_ = true;
      return true;
    }
  }

  // Returns the message length on success and -1 on timeout. It returns 0 when the host has gone,
  // and -2 when not connected, after shutdown or on any other failure.
  int Receive(uint8_t* buffer, size_t capacity, int timeoutMs) override {
    if (!connected_ || shutdown_)
      return -2;
    Overlapped op;
    if (!op.event)
      return -2;
    DWORD transferred = 0;
    // The byte count comes from Wait, not from ReadFile, so one path serves both immediate and
    // pending completion.
    if (!ReadFile(pipe_, buffer, static_cast<DWORD>(capacity), nullptr, &op.ov)) {
      DWORD error = GetLastError();
      if (error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED)
        return 0;
      if (error != ERROR_IO_PENDING)
        return -2;
    }
    switch (Wait(op, timeoutMs, &transferred)) {
    case WaitResult::Done:
      return static_cast<int>(transferred);
    case WaitResult::TimedOut:
      return -1;
    case WaitResult::Broken:
      return 0;
    default:
      return -2;
    }
  }

  bool Send(const uint8_t* data, size_t length) override {
    if (!connected_ || shutdown_)
      return false;
    Overlapped op;
    if (!op.event)
      return false;
    DWORD transferred = 0;
    if (!WriteFile(pipe_, data, static_cast<DWORD>(length), nullptr, &op.ov) &&
        GetLastError() != ERROR_IO_PENDING)
      return false;
    // A send has no time limit apart from shutdown, and it succeeds only if every byte went out.
    return Wait(op, -1, &transferred) == WaitResult::Done && transferred == length;
  }

  void Disconnect() override {
    if (connected_) {
      DisconnectNamedPipe(pipe_);
      connected_ = false;
    }
  }

  void Shutdown() override {
    // exchange makes every call after the first, including the destructor's, do nothing.
    if (shutdown_.exchange(true))
      return;
    SetEvent(shutdownEvent_);
  }

private:
  struct Overlapped {
    OVERLAPPED ov{};
    HANDLE event;
    Overlapped() : event(CreateEventW(nullptr, TRUE, FALSE, nullptr)) { ov.hEvent = event; }
    ~Overlapped() {
      if (event)
        CloseHandle(event);
    }
  };
  enum class WaitResult { Done, TimedOut, Broken, Failed };

  // Waits for the operation, the shutdown event or the time limit; an
  // operation that does not finish is cancelled and its cancellation awaited,
  // so the buffer is never written after this returns.
  WaitResult Wait(Overlapped& op, int timeoutMs, DWORD* transferred) {
    HANDLE handles[2] = {op.event, shutdownEvent_};
    DWORD waited =
        WaitForMultipleObjects(2, handles, FALSE, timeoutMs < 0 ? INFINITE : DWORD(timeoutMs));
    // A shutdown, a timeout or a failed wait all cancel the pipe's I/O before the result is read.
    if (waited != WAIT_OBJECT_0) {
      CancelIo(pipe_);
      if (GetOverlappedResult(pipe_, &op.ov, transferred, TRUE))
        return WaitResult::Done; // finished before the cancellation took hold
      return waited == WAIT_TIMEOUT ? WaitResult::TimedOut : WaitResult::Failed;
    }
    if (GetOverlappedResult(pipe_, &op.ov, transferred, TRUE))
      return WaitResult::Done;
    DWORD error = GetLastError();
    if (error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED)
      return WaitResult::Broken;
    return WaitResult::Failed;
  }

  HANDLE pipe_;
  HANDLE shutdownEvent_;
  bool connected_ = false;
  std::atomic<bool> shutdown_{false};
};

} // namespace

std::unique_ptr<EndpointServer> EndpointServer::Create(const std::string& path,
                                                       std::string* error) {
  // Manual-reset: once set, the event stays set and wakes every later wait.
  HANDLE shutdownEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!shutdownEvent) {
    if (error)
      *error = LastErrorText("CreateEvent");
    return nullptr;
  }
  // One instance only: a second server on the same name is refused rather
  // than sharing the probe's endpoint.
  HANDLE pipe =
      CreateNamedPipeW(AnsiToWide(path).c_str(),
                       PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                       PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1, kPipeBuffer,
                       kPipeBuffer, 0, nullptr);
  if (pipe == INVALID_HANDLE_VALUE) {
    if (error)
      *error = LastErrorText("CreateNamedPipe") + " (" + path + ")";
    CloseHandle(shutdownEvent);
    return nullptr;
  }
  return std::make_unique<PipeEndpointServer>(pipe, shutdownEvent);
}

std::string DefaultEndpointPath(uint16_t vendorId, uint16_t productId, const std::string& tag) {
  char ids[32];
  // For vendor 0x1234, product 0xabcd and tag "a" the path is \\.\pipe\probex-a-vid_1234&pid_abcd;
  // an empty tag drops both the tag and its dash.
  std::snprintf(ids, sizeof ids, "vid_%04x&pid_%04x", vendorId, productId);
  return "\\\\.\\pipe\\probex-" + (tag.empty() ? std::string() : tag + "-") + ids;
}

} // namespace platform
