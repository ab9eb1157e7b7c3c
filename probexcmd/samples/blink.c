/* Sample image for probexcmd: toggles port 1 with a busy-wait delay.
   Built with: sdcc -mmcs51 --code-size 0x4000 blink.c && makebin -p blink.ihx blink.bin */
#include <8051.h>

static void delay(unsigned int n) {
  while (n--) {
    unsigned char i = 200;
    while (i--)
      ;
  }
}

void main(void) {
  for (;;) {
    P1 = ~P1;
    delay(250);
  }
}
