/* Every test program leaves its results in XDATA 0x100-0x2FF, cleared first
   so that the whole region is defined whichever simulator runs it. */
#ifndef RESULTS_H
#define RESULTS_H
#include <8051.h>
#include <string.h>

#define RESULT_SIZE 0x200
__xdata __at(0x100) unsigned char results[RESULT_SIZE];

static unsigned int resultPos;

static void ClearResults(void) {
  unsigned int i;
  for (i = 0; i < RESULT_SIZE; i++)
    results[i] = 0;
  resultPos = 0;
}

static void Put8(unsigned char v) {
  results[resultPos++] = v;
}
static void Put16(unsigned int v) {
  Put8(v & 0xFF);
  Put8(v >> 8);
}
static void Put32(unsigned long v) {
  Put16(v & 0xFFFF);
  Put16(v >> 16);
}

/* The end of every program: no interrupt can leave this loop. */
#define FINISH()                                                                                   \
  do {                                                                                             \
    EA = 0;                                                                                        \
    for (;;)                                                                                       \
      ;                                                                                            \
  } while (0)
#endif
