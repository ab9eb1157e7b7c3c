/* Integer arithmetic of every width, stopped at Checkpoint with the results
   in XDATA and the registers mid-computation. */
#include <8051.h>

__xdata unsigned int products[4];
__xdata unsigned long quotient;
__xdata unsigned char remainders[4];
__xdata int negatives[2];

void Checkpoint(unsigned char code) { P1 = code; }

void main(void) {
  unsigned char i;
  unsigned long big = 123456789UL;
  for (i = 0; i < 4; i++) {
    products[i] = (unsigned int)(i + 7) * 1031u;
    remainders[i] = (unsigned char)(big % (i + 3));
  }
  quotient = big / 777u;
  negatives[0] = -1234 / 7;
  negatives[1] = -1234 % 7;
  Checkpoint(0x5A);
  for (;;)
    ;
}
