/*
 * Provides the byte channel a protocol runs over, either the process's standard streams or one
 * loopback TCP connection. Both channels read whatever is available and write in a loop until
 * every byte is sent. TakeStandardStreams moves the protocol's output to a private duplicate of
 * stdout and points stdout at stderr. AcceptLoopback serves exactly one client, and the
 * SocketChannel it returns owns the socket and the matching WSACleanup.
 */
#include "platform/ProtocolStreams.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdio>
#include <fcntl.h>
#include <io.h>

namespace platform {

namespace {
class StdChannel : public ProtocolChannel {
public:
  StdChannel(int in, int out) : in_(in), out_(out) {}
  long Read(char* bytes, size_t size) override {
    // Returns _read's count: 0 at end of input, -1 on error; sizes above the unsigned range are
    // cut.
    return _read(in_, bytes, static_cast<unsigned>(size));
  }
  bool Write(const char* bytes, size_t size) override {
    // Short writes are resumed from where they stopped; an error or a zero count fails the whole
    // write.
    while (size > 0) {
      int n = _write(out_, bytes, static_cast<unsigned>(size));
      if (n <= 0)
        return false;
      bytes += n;
      size -= static_cast<size_t>(n);
    }
    return true;
  }

private:
  int in_, out_;
};

class SocketChannel : public ProtocolChannel {
public:
  explicit SocketChannel(SOCKET s) : socket_(s) {}
  ~SocketChannel() override {
    // Pairs with the WSAStartup that AcceptLoopback made before creating the channel.
    closesocket(socket_);
    WSACleanup();
  }
  long Read(char* bytes, size_t size) override {
    int n = recv(socket_, bytes, static_cast<int>(size), 0);
    // 0 means the peer closed the connection; errors are folded to -1 like StdChannel.
    return n == SOCKET_ERROR ? -1 : n;
  }
  bool Write(const char* bytes, size_t size) override {
    while (size > 0) {
      int n = send(socket_, bytes, static_cast<int>(size), 0);
      if (n == SOCKET_ERROR || n == 0)
        return false;
      bytes += n;
      size -= static_cast<size_t>(n);
    }
    return true;
  }

private:
  SOCKET socket_;
};
} // namespace

std::unique_ptr<ProtocolChannel> TakeStandardStreams() {
  // Buffered output is flushed before the descriptor is duplicated, so it does not land in the
  // wrong stream.
  std::fflush(stdout);
  // Text mode would turn "\r\n" into "\r\r\n" and stop reading at a ^Z.
  _setmode(_fileno(stdin), _O_BINARY);
  // The protocol keeps a copy of the original stdout, and stdout is then pointed at stderr so
  // stray prints cannot mix into protocol bytes. If either step fails, the protocol writes to
  // stdout itself.
  int out = _dup(_fileno(stdout));
  if (out < 0 || _dup2(_fileno(stderr), _fileno(stdout)) != 0) {
    if (out >= 0)
      _close(out);
    out = _fileno(stdout);
  }
  _setmode(out, _O_BINARY);
  return std::make_unique<StdChannel>(_fileno(stdin), out);
}

std::unique_ptr<ProtocolChannel>
AcceptLoopback(uint16_t port, const std::function<void(uint16_t)>& listening, std::string* error) {
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) {
    *error = "WSAStartup failed";
    return nullptr;
  }
  SOCKET server = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (server == INVALID_SOCKET) {
    *error = "socket failed (" + std::to_string(WSAGetLastError()) + ")";
    WSACleanup();
    return nullptr;
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // Port 0 lets the system choose; getsockname then reads back the port actually bound.
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof address;
  if (bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) == SOCKET_ERROR ||
      listen(server, 1) == SOCKET_ERROR ||
      getsockname(server, reinterpret_cast<sockaddr*>(&address), &length) == SOCKET_ERROR) {
    *error = "cannot listen on 127.0.0.1:" + std::to_string(port) + " (" +
             std::to_string(WSAGetLastError()) + ")";
    closesocket(server);
    WSACleanup();
    return nullptr;
  }
  // Called before accept blocks, so the caller can tell a client where to connect.
  listening(ntohs(address.sin_port));
  SOCKET client = accept(server, nullptr, nullptr);
  // The listener is closed right after the first connection, so a second client is refused.
  closesocket(server);
  if (client == INVALID_SOCKET) {
    *error = "accept failed (" + std::to_string(WSAGetLastError()) + ")";
    WSACleanup();
    return nullptr;
  }
  return std::make_unique<SocketChannel>(client);
}

} // namespace platform
