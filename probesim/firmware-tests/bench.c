/* Benchmark load for benchmark.sh: a mix of 8-, 16- and 32-bit arithmetic,
   XDATA traffic and calls that runs until the caller's step limit. */
#include "results.h"

static unsigned long Mix(unsigned long x) { return x * 1103515245UL + 12345UL; }

void main(void) {
  unsigned long seed = 1;
  unsigned int i;
  ClearResults();
  for (;;) {
    for (i = 0; i < RESULT_SIZE; i++) {
      seed = Mix(seed);
      results[i] ^= (unsigned char)(seed >> 16) + (unsigned char)i;
    }
  }
}
