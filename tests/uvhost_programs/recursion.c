/* A recursive function on the stack: Bottom is called once, at the deepest
   level, with the frames of every level above it still on the stack. */
#include <8051.h>

__xdata unsigned int trail[8];

void Bottom(unsigned char depth) { P1 = depth; }

unsigned int Sum(unsigned char n) __reentrant {
  unsigned int below;
  if (n == 0) {
    Bottom(n);
    return 0;
  }
  below = Sum(n - 1);
  trail[n & 7] = below + n;
  return below + n;
}

void main(void) {
  trail[0] = Sum(6);
  for (;;)
    ;
}
