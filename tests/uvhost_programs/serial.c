/* Writes a text through the serial port, polling TI, then stops at
   Checkpoint with the count of bytes sent. */
#include <8051.h>

__xdata unsigned char sent;

static void Put(char c) {
  SBUF = c;
  while (!TI)
    ;
  TI = 0;
  sent++;
}

void Checkpoint(void) { P1 = sent; }

void main(void) {
  const char* text = "probex says hello\r\n";
  SCON = 0x50;
  TMOD = 0x20;
  TH1 = 0xFD;
  TL1 = 0xFD;
  TR1 = 1;
  while (*text)
    Put(*text++);
  Checkpoint();
  for (;;)
    ;
}
