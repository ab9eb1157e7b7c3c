// Stand-ins for KyraC1Tip under its file name: one whose ShowDialog only
// notes the call (in fake-tip.log in the current directory), one without
// ShowDialog.
#include <cstdio>

#include "ModuleExport.h"

namespace {
int token;
void Note(const char* line) {
  if (std::FILE* f = std::fopen("fake-tip.log", "ab")) {
    std::fputs(line, f);
    std::fclose(f);
  }
}
} // namespace

#if FAKE_TIP_SHOWS
PROBEX_EXPORT void* ShowDialog() {
  Note("ShowDialog\n");
  return &token;
}
#endif

PROBEX_EXPORT void FreeDialog(void* dialog) {
  Note(dialog == &token ? "FreeDialog shown\n" : "FreeDialog other\n");
}
