/*
 * Serves one client at a time over a Unix SOCK_SEQPACKET socket bound at a file path, so each Send
 * or Receive moves one whole message. Create binds, listens and makes a wake pipe. Accept replaces
 * any earlier connection with the next one. Shutdown can be called from another thread: it writes
 * to the pipe so that every wait, in progress or to come, returns at once, and it removes the
 * socket file.
 */
#include "platform/EndpointServer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace platform {

namespace {

// Waits until fd is ready for events or the wake pipe fires. 1: ready,
// 0: time-out, -1: woken by Shutdown or poll failed.
int WaitReady(int fd, short events, int wakeFd, int timeoutMs) {
  pollfd fds[2] = {{fd, events, 0}, {wakeFd, POLLIN, 0}};
  for (;;) {
    int n = poll(fds, 2, timeoutMs);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return -1;
    if (n == 0)
      return 0;
    // The wake pipe is checked first, so after Shutdown a wait reports -1 even if data is also
    // waiting; its byte is never read back, so every later wait sees it too.
    if (fds[1].revents)
      return -1;
    return 1;
  }
}

class SocketEndpointServer final : public EndpointServer {
public:
  SocketEndpointServer(std::string path, int listenFd, int wakeRead, int wakeWrite)
      : path_(std::move(path)), listenFd_(listenFd), wakeRead_(wakeRead), wakeWrite_(wakeWrite) {}

  ~SocketEndpointServer() override {
    Shutdown();
    Disconnect();
    close(listenFd_);
    close(wakeRead_);
    close(wakeWrite_);
  }

  bool Accept(int timeoutMs) override {
    if (shutdown_)
      return false;
    Disconnect();
    if (WaitReady(listenFd_, POLLIN, wakeRead_, timeoutMs) != 1)
      return false;
    int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
      return false;
    connFd_ = fd;
    return true;
  }

  // Returns the message length, -1 on time-out, 0 when the peer closed or reset the connection,
  // and -2 on other failures, after Shutdown or with no connection.
  int Receive(uint8_t* buffer, size_t capacity, int timeoutMs) override {
    if (connFd_ < 0 || shutdown_)
      return -2;
    int ready = WaitReady(connFd_, POLLIN, wakeRead_, timeoutMs);
    if (ready == 0)
      return -1;
    if (ready < 0)
      return -2;
    // MSG_TRUNC reports the whole message length, so an over-long message is
    // noticed instead of being cut silently.
    ssize_t n = recv(connFd_, buffer, capacity, MSG_TRUNC);
    if (n < 0)
      return errno == ECONNRESET ? 0 : -2;
    if (static_cast<size_t>(n) > capacity)
      return -2;
    return static_cast<int>(n);
  }

  bool Send(const uint8_t* data, size_t length) override {
    if (connFd_ < 0 || shutdown_)
      return false;
    ssize_t n = send(connFd_, data, length, MSG_NOSIGNAL);
    return n == static_cast<ssize_t>(length);
  }

  void Disconnect() override {
    if (connFd_ >= 0) {
      ::shutdown(connFd_, SHUT_RDWR);
      close(connFd_);
      connFd_ = -1;
    }
  }

  void Shutdown() override {
    // Only the first call writes the wake byte and unlinks the path; the destructor's later call
    // does nothing.
    if (shutdown_.exchange(true))
      return;
    char byte = 1;
    (void)!write(wakeWrite_, &byte, 1);
    unlink(path_.c_str());
  }

private:
  std::string path_;
  int listenFd_;
  int wakeRead_;
  int wakeWrite_;
  int connFd_ = -1;
  std::atomic<bool> shutdown_{false};
};

// Creates each missing folder above path (like mkdir -p of its parent).
void MakeParentFolders(const std::string& path) {
  // The search starts at index 1 so a leading slash makes no empty name: "/tmp/probex/x" creates
  // "/tmp" then "/tmp/probex", and failures such as an existing folder are ignored.
  for (size_t pos = path.find('/', 1); pos != std::string::npos; pos = path.find('/', pos + 1))
    mkdir(path.substr(0, pos).c_str(), 0777);
}

} // namespace

std::unique_ptr<EndpointServer> EndpointServer::Create(const std::string& path,
                                                       std::string* error) {
  auto fail = [&](const std::string& what) -> std::unique_ptr<EndpointServer> {
    if (error)
      *error = what + " (" + path + "): " + std::strerror(errno);
    return nullptr;
  };
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof(address.sun_path)) {
    errno = ENAMETOOLONG;
    return fail("endpoint path unusable");
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  MakeParentFolders(path);

  int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return fail("socket failed");
  // A socket file left behind by an earlier run would make bind fail.
  struct stat info {};
  if (lstat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode))
    unlink(path.c_str());
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || listen(fd, 4) != 0) {
    // fail runs before close so errno still holds the error of bind or listen.
    auto result = fail("bind failed");
    close(fd);
    return result;
  }
  int wake[2];
  if (pipe2(wake, O_CLOEXEC) != 0) {
    auto result = fail("pipe failed");
    close(fd);
    unlink(path.c_str());
    return result;
  }
  return std::make_unique<SocketEndpointServer>(path, fd, wake[0], wake[1]);
}

// For vendor 0x1234, product 0xabcd and tag "t" this gives "/tmp/probex/t-vid_1234&pid_abcd"; an
// empty tag drops the "t-" part.
std::string DefaultEndpointPath(uint16_t vendorId, uint16_t productId, const std::string& tag) {
  char ids[32];
  std::snprintf(ids, sizeof ids, "vid_%04x&pid_%04x", vendorId, productId);
  return "/tmp/probex/" + (tag.empty() ? std::string() : tag + "-") + ids;
}

} // namespace platform
