/* Serial output through SBUF with timer 1 as baud generator (mode 1), then
   mode 2 and a transmit interrupt in mode 0. */
#include <stdio.h>

#include "results.h"

int putchar(int c) {
  SBUF = (unsigned char)c;
  while (!TI)
    ;
  TI = 0;
  return c;
}

volatile unsigned char sent, done;
__code const char tail[] = "interrupt-driven\r\n";

void SerialIsr(void) __interrupt(4) {
  if (TI) {
    TI = 0;
    if (tail[sent])
      SBUF = tail[sent++];
    else
      done = 1;
  }
}

void main(void) {
  unsigned char i;
  ClearResults();
  SCON = 0x50;  /* mode 1, receiver on */
  TMOD = 0x20;  /* timer 1 mode 2 */
  TH1 = 0xFD;   /* 9600 baud at 11.0592 MHz */
  TL1 = 0xFD;
  TR1 = 1;
  printf_tiny("hello from the 8051\r\n");
  for (i = 0; i < 5; i++)
    printf_tiny("line %d: %x\r\n", i, i * 1111);
  PCON |= 0x80; /* SMOD: double rate */
  putchar('*');

  SCON = 0x90; /* mode 2 */
  putchar('2');

  SCON = 0x10; /* mode 0, transmit interrupt */
  ES = 1;
  EA = 1;
  SBUF = '>';
  while (!done)
    ;
  ES = 0;
  Put8(sent);
  FINISH();
}
