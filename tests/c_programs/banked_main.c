// Banked code on a Kyra M4, page 0: main calls Twice in page 1 through
// SDCC's banked-call trampoline, which switches pages in PSBANK (the chip's
// CBANK).
__sfr __at(0xB1) PSBANK;

volatile __xdata unsigned char result;
extern unsigned char Twice(unsigned char v) __banked;

void main(void) {
  unsigned char i = 0;
  for (;;) {
    result = Twice(i);
    i++;
  }
}
