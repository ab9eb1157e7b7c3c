/*
 * Gives the protocol a byte channel over either the process's standard streams or one accepted
 * loopback TCP connection. FdChannel retries on EINTR, returns the count from read or recv, and
 * writes until every byte is out. On sockets it uses MSG_NOSIGNAL, so a closed peer gives an error
 * instead of SIGPIPE.
 */
#include "platform/ProtocolStreams.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

namespace {
class FdChannel : public ProtocolChannel {
public:
  FdChannel(int in, int out, bool socket) : in_(in), out_(out), socket_(socket) {}
  ~FdChannel() override {
    // A socket uses one descriptor for both directions; for standard streams only out_ is closed
    // and stdin stays open.
    if (socket_)
      close(in_);
    else if (out_ >= 0)
      close(out_);
  }
  long Read(char* bytes, size_t size) override {
    for (;;) {
      ssize_t n = socket_ ? recv(in_, bytes, size, 0) : read(in_, bytes, size);
      if (n < 0 && errno == EINTR)
        continue;
      return static_cast<long>(n);
    }
  }
  bool Write(const char* bytes, size_t size) override {
    while (size > 0) {
      ssize_t n = socket_ ? send(out_, bytes, size, MSG_NOSIGNAL) : write(out_, bytes, size);
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0)
        return false;
      bytes += n;
      size -= static_cast<size_t>(n);
    }
    return true;
  }

private:
  int in_, out_;
  bool socket_;
};
} // namespace

std::unique_ptr<ProtocolChannel> TakeStandardStreams() {
  std::fflush(stdout);
  int out = dup(STDOUT_FILENO);
  // The real stdout is kept in a private copy and descriptor 1 then points at stderr, so stray
  // prints cannot mix into the protocol stream; if that fails, stdout itself is used.
  if (out < 0 || dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
    if (out >= 0)
      close(out);
    out = -1;
  }
  if (out < 0)
    return std::make_unique<FdChannel>(STDIN_FILENO, STDOUT_FILENO, false);
  return std::make_unique<FdChannel>(STDIN_FILENO, out, false);
}

std::unique_ptr<ProtocolChannel>
AcceptLoopback(uint16_t port, const std::function<void(uint16_t)>& listening, std::string* error) {
  int server = socket(AF_INET, SOCK_STREAM, 0);
  if (server < 0) {
    *error = std::string("socket: ") + std::strerror(errno);
    return nullptr;
  }
  int yes = 1;
  setsockopt(server, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) < 0 ||
      listen(server, 1) < 0 ||
      getsockname(server, reinterpret_cast<sockaddr*>(&address), &length) < 0) {
    *error = "cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno);
    close(server);
    return nullptr;
  }
  // With port 0 the system chooses the port; getsockname read it back, so the callback learns the
  // real one before accept blocks.
  listening(ntohs(address.sin_port));
  int client;
  do {
    client = accept(server, nullptr, nullptr);
  } while (client < 0 && errno == EINTR);
  // Only one client is taken; closing the listener refuses any later ones.
  close(server);
  if (client < 0) {
    *error = std::string("accept: ") + std::strerror(errno);
    return nullptr;
  }
  return std::make_unique<FdChannel>(client, client, true);
}

} // namespace platform
