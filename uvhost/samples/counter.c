/* Sample program for a uvhost debug session (scripts/demo.sh): counts in
   XDATA and mirrors the count on port 1.
   Built with: sdcc -mmcs51 --xram-loc 0x0 --xram-size 0x100 counter.c
   (uvhost reads counter.ihx and the symbols of counter.map beside it) */
#include <8051.h>

__xdata unsigned int counter;

void Tick(unsigned char step) {
  counter += step;
  P1 = (unsigned char)counter;
}

void main(void) {
  unsigned char i = 0;
  for (;;)
    Tick(++i);
}
