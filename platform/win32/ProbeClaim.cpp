#include "platform/ProbeClaim.h"

#include <windows.h>

#include <cctype>

#include "ProbeClaimName.h"

namespace platform {

// A named semaphore of count one: unlike a mutex it may be given back by
// another thread than the one that took it (a connection can be opened and
// closed on different threads), and it disappears with the last handle.
struct ProbeClaim {
  HANDLE semaphore;
};

ProbeClaim* ClaimProbe(const std::string& path) {
  // Windows device paths compare without case.
  std::string key = path;
  for (char& c : key)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string name = ProbeClaimName(key);
  HANDLE semaphore = CreateSemaphoreA(nullptr, 1, 1, name.c_str());
  if (!semaphore)
    return nullptr;
  if (WaitForSingleObject(semaphore, 0) != WAIT_OBJECT_0) {
    CloseHandle(semaphore);
    return nullptr;
  }
  return new ProbeClaim{semaphore};
}

void ReleaseProbeClaim(ProbeClaim* claim) {
  if (!claim)
    return;
  ReleaseSemaphore(claim->semaphore, 1, nullptr);
  CloseHandle(claim->semaphore);
  delete claim;
}

} // namespace platform
