/* Frames a debugger must unwind: a reentrant recursion with its parameters
   and locals on the stack, a caller's register variables saved around its
   calls, and an interrupt handler that calls a function while the main
   loop runs. */
#include <8051.h>

volatile unsigned char ticks;
unsigned char scaled;
__xdata unsigned int results[3];

/* Called from the interrupt handler: a frame above it. */
static unsigned char scale(unsigned char v) {
  unsigned char tripled = v * 3;
  return tripled + 1;
}

void timer0_isr(void) __interrupt(1) {
  ticks++;
  scaled = scale(ticks);
}

/* Each activation keeps depth, acc and its locals on the stack through _bp;
   depth stays live across the recursive call. */
int walk(unsigned char depth, int acc) __reentrant {
  int here[2];
  here[0] = acc + depth;
  here[1] = depth * 2;
  if (depth == 0)
    return here[0];
  return walk(depth - 1, here[0] + here[1]) + depth;
}

unsigned char mix(unsigned char a, unsigned char b) {
  return (unsigned char)(a ^ b);
}

/* x and y live in registers across the call of mix: the caller saves them. */
unsigned int keep(unsigned char x) {
  unsigned char y = x + 7;
  unsigned int z = mix(x, y);
  return z + y + x;
}

void main(void) {
  unsigned char round;
  results[0] = keep(5);
  results[1] = walk(3, 10);
  TMOD = 0x02; /* timer 0, mode 2: 8-bit auto-reload */
  TH0 = 0x80;
  TL0 = 0x80;
  ET0 = 1;
  EA = 1;
  TR0 = 1;
  round = 0;
  for (;;) {
    round = round + 1;
    results[2] = round;
  }
}
