/* A loop, a call chain three deep with recursion, globals in DATA and
   XDATA, locals and parameters, and a timer interrupt. */
#include <8051.h>

unsigned char ticks;              /* DATA */
__xdata unsigned int history[4];  /* XDATA */
__xdata long total;               /* XDATA */
static unsigned char depth_seen;  /* file static, DATA */

void timer0_isr(void) __interrupt(1) {
  ticks++;
}

unsigned char add(unsigned char a, unsigned char b) {
  unsigned char sum;
  sum = a + b;
  return sum;
}

unsigned int factorial(unsigned char n) __reentrant {
  unsigned int below;
  if (n <= 1)
    return 1;
  below = factorial(n - 1);
  depth_seen = n;
  return below * n;
}

/* Reentrant with locals that live across the recursive call: on the stack. */
unsigned int countdown(unsigned char n, unsigned char step) __reentrant {
  unsigned char kept[2];
  kept[0] = n;
  kept[1] = step;
  if (n < step)
    return 0;
  return countdown(n - step, step) + kept[0] + kept[1];
}

unsigned int middle(unsigned char x) {
  unsigned int r = factorial(x);
  return r + add(x, 1) + countdown(x, 1);
}

void main(void) {
  unsigned char i;
  TMOD = 0x01;
  ET0 = 1;
  EA = 1;
  TR0 = 1;
  for (i = 0; i < 4; i++) {
    unsigned int value = middle(i + 1);
    history[i] = value;
    total += value;
  }
  {
    unsigned char spare = ticks;
    P2 = spare;
  }
  for (;;) {
    P1 = ticks;
  }
}
