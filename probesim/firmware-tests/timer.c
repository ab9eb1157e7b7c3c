/* Timers 0 and 1 in modes 0-3, their interrupts at two priority levels and
   a software-triggered external interrupt. Every result is a count or a
   register value that does not depend on when a run is sampled. */
#include "results.h"

volatile unsigned char t0Count, t1Count, ex0Count, nested, inT0;
volatile unsigned char splitLow, splitHigh;
volatile unsigned char mode; /* which phase the handlers serve */

void Timer0Isr(void) __interrupt(1) {
  unsigned char i;
  if (mode == 3) {
    if (++splitLow == 10)
      TR0 = 0;
    return;
  }
  inT0 = 1;
  TH0 = 0xFC;
  TL0 = 0x00;
  for (i = 0; i < 200; i++) /* long enough for timer 1 to interrupt us */
    ;
  inT0 = 0;
  if (++t0Count == 20)
    TR0 = 0;
}

void Timer1Isr(void) __interrupt(3) {
  if (mode == 3) {
    if (++splitHigh == 10)
      TR1 = 0;
    return;
  }
  if (inT0)
    nested++;
  if (++t1Count == 50)
    TR1 = 0;
}

void Ext0Isr(void) __interrupt(0) { ex0Count++; }

void main(void) {
  unsigned char i;
  ClearResults();

  /* Polled timing, no interrupts: timer 0 mode 1 counts machine cycles. */
  TMOD = 0x01;
  TH0 = 0;
  TL0 = 0;
  TR0 = 1;
  for (i = 0; i < 10; i++)
    ;
  TR0 = 0;
  Put8(TL0);
  Put8(TH0);

  /* Mode 0 (13 bits): overflow polled three times. */
  TMOD = 0x00;
  TH0 = 0xFF;
  TL0 = 0x10;
  TR0 = 1;
  for (i = 0; i < 3; i++) {
    while (!TF0)
      ;
    TF0 = 0;
    Put8(TH0);
  }
  TR0 = 0;

  /* Interrupts: timer 0 mode 1 low priority, timer 1 mode 2 high priority. */
  mode = 1;
  TMOD = 0x21;
  TH1 = 0x80;
  TL1 = 0x80;
  TH0 = 0xFC;
  TL0 = 0x00;
  PT1 = 1;
  ET0 = 1;
  ET1 = 1;
  EA = 1;
  TR1 = 1;
  TR0 = 1;
  while (TR0 || TR1)
    ;
  Put8(t0Count);
  Put8(t1Count);
  Put8(nested != 0);

  /* External interrupt 0, edge mode, raised by software. */
  IT0 = 1;
  EX0 = 1;
  for (i = 0; i < 5; i++)
    IE0 = 1;
  Put8(ex0Count);
  EX0 = 0;

  /* Mode 3: TL0 and TH0 as two 8-bit timers; TH0 runs on TR1 and sets TF1. */
  mode = 3;
  TMOD = 0x03;
  TL0 = 0;
  TH0 = 0;
  TR0 = 1;
  TR1 = 1;
  while (TR0 || TR1)
    ;
  Put8(splitLow);
  Put8(splitHigh);
  FINISH();
}
