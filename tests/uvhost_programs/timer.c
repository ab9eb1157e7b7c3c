/* A timer 0 interrupt counts ticks; the main loop reaches Checkpoint after
   five of them, so timer registers and the count are compared mid-run. */
#include <8051.h>

volatile unsigned char ticks;
__xdata unsigned char seen[8];

void Timer0Isr(void) __interrupt(1) {
  TH0 = 0xFE;
  TL0 = 0x00;
  /* TH0, not TL0: right after a reload s51 shows TL0 two counts further on
     than the hardware (it counts the writing instruction's own cycles after
     the write), so TL0 is compared as a known difference only. */
  seen[ticks & 7] = TH0 + ticks;
  ticks++;
}

void Checkpoint(void) { P1 = ticks; }

void main(void) {
  TMOD = 0x01;
  TH0 = 0xFE;
  TL0 = 0x00;
  ET0 = 1;
  EA = 1;
  TR0 = 1;
  while (ticks < 5)
    ;
  Checkpoint();
  while (ticks < 8)
    ;
  for (;;)
    ;
}
