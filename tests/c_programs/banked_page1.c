// Banked code on a Kyra M4, page 1 (compiled into BANK1, linked at 0x18000).
volatile __xdata unsigned char calls;

unsigned char Twice(unsigned char v) __banked {
  calls++;
  return (unsigned char)(v * 2);
}
