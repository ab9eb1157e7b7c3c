/* A timer interrupt that fires every 32 machine cycles, under a loop that
   a debugger steps through line by line. */
#include <8051.h>

volatile unsigned char ticks;
unsigned char work;

void timer0_isr(void) __interrupt(1) {
  ticks++;
}

void main(void) {
  TMOD = 0x02; /* timer 0, mode 2: 8-bit auto-reload */
  TH0 = 0xE0;
  TL0 = 0xE0;
  ET0 = 1;
  EA = 1;
  TR0 = 1;
  for (;;) {
    work = work + 1;
    work = work ^ 0x55;
  }
}
