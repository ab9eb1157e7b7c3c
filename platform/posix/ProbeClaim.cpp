#include "platform/ProbeClaim.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>

#include "ProbeClaimName.h"

namespace platform {

// A bound socket in the abstract namespace: the kernel refuses a second bind
// of the name and frees it when the holder closes it or ends.
struct ProbeClaim {
  int fd;
};

ProbeClaim* ClaimProbe(const std::string& path) {
  std::string name = ProbeClaimName(path);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // sun_path[0] stays 0: the abstract namespace, no file.
  std::memcpy(address.sun_path + 1, name.data(), name.size());
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return nullptr;
  socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0) {
    close(fd);
    return nullptr;
  }
  return new ProbeClaim{fd};
}

void ReleaseProbeClaim(ProbeClaim* claim) {
  if (!claim)
    return;
  close(claim->fd);
  delete claim;
}

} // namespace platform
