/* Blinky for a Kyra chip: toggles the LED on P1.0, counts the changes in
   XDATA and keeps a phase that runs 0, 1, 2, 3 in internal RAM. */
#include <8051.h>

#define LED P1_0

__xdata unsigned int blinks; /* how often the LED changed */
unsigned char phase;         /* the changes modulo 4 */

/* A short busy wait; long enough to see on a scope, short enough to step. */
static void wait(unsigned char ticks) {
  while (ticks--)
    ;
}

/* Changes the LED and answers the next count. */
unsigned char toggle(unsigned char count) {
  LED = !LED;
  blinks++;
  return count + 1;
}

void main(void) {
  unsigned char count = 0;
  for (;;) {
    count = toggle(count);
    phase = count & 3;
    wait(10);
  }
}
