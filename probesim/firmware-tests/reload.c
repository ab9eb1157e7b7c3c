/* Timer timing around reloads and interrupt entry: a timer 0 mode 1
   interrupt reloads TH0/TL0 in its handler while the main loop counts, and
   timer 1 overflows in the final cycle of a known instruction, with the
   handler recording where it returns to. */
#include "results.h"

volatile unsigned int loops;
volatile unsigned char ticks;
volatile unsigned char retLow, retHigh, entries;

void Timer0Isr(void) __interrupt(1) {
  TH0 = 0xFC; /* 1000 counts to the next overflow, if the reload costs none */
  TL0 = 0x18;
  if (++ticks == 20)
    TR0 = 0;
}

/* Records its return address (stack: PCL, PCH, then the two pushes). */
void Timer1Isr(void) __interrupt(3) __naked {
  __asm
    push acc
    push ar0
    mov a,sp
    add a,#0xFD
    mov r0,a
    mov a,@r0
    mov _retLow,a
    inc r0
    mov a,@r0
    mov _retHigh,a
    inc _entries
    clr _TR1
    pop ar0
    pop acc
    reti
  __endasm;
}

/* Starts timer 1 two counts before its overflow and runs NOPs: the count
   of the second NOP overflows it in that NOP's only (final) cycle. */
void OverflowInAFinalCycle(void) __naked {
  __asm
    mov _TMOD,#0x10
    mov _TH1,#0xFF
    mov _TL1,#0xFE
    setb _TR1
    nop
    nop
    nop
    nop
    nop
    nop
    ret
  __endasm;
}

/* The same with the overflow in the first cycle of a two-cycle
   instruction (MOV direct,#data). */
void OverflowInAFirstCycle(void) __naked {
  __asm
    mov _TMOD,#0x10
    mov _TH1,#0xFF
    mov _TL1,#0xFF
    setb _TR1
    mov _loops,#0x11
    nop
    nop
    nop
    ret
  __endasm;
}

void main(void) {
  ClearResults();

  TMOD = 0x01;
  TH0 = 0xFC;
  TL0 = 0x18;
  ET0 = 1;
  EA = 1;
  TR0 = 1;
  while (TR0)
    loops++;
  Put16(loops);
  Put8(ticks);
  Put8(TL0);
  Put8(TH0);

  ET0 = 0;
  ET1 = 1;
  OverflowInAFinalCycle();
  Put8(entries);
  Put8(retLow - (unsigned char)(unsigned int)OverflowInAFinalCycle);
  OverflowInAFirstCycle();
  Put8(entries);
  Put8(retLow - (unsigned char)(unsigned int)OverflowInAFirstCycle);
  ET1 = 0;

  FINISH();
}
