/* Flag results of the arithmetic instructions over whole operand ranges:
   ADDC, SUBB, DA A, MUL AB, DIV AB, RLC, RRC, CJNE, folded into checksums
   (plus a sample of raw results) so that the region holds them all. */
#include "results.h"

__data unsigned char gB;   /* second operand; B after MUL/DIV */
__data unsigned char gPsw; /* PSW before and after */

/* Each takes A in DPL and returns the new A in DPL. */
unsigned char OpAddc(unsigned char a) __naked {
  a;
  __asm
    mov a, dpl
    mov psw, _gPsw
    addc a, _gB
    mov _gPsw, psw
    mov dpl, a
    ret
  __endasm;
}
unsigned char OpSubb(unsigned char a) __naked {
  a;
  __asm
    mov a, dpl
    mov psw, _gPsw
    subb a, _gB
    mov _gPsw, psw
    mov dpl, a
    ret
  __endasm;
}
unsigned char OpDa(unsigned char a) __naked {
  a;
  __asm
    mov a, dpl
    mov psw, _gPsw
    da a
    mov _gPsw, psw
    mov dpl, a
    ret
  __endasm;
}
unsigned char OpMul(unsigned char a) __naked {
  a;
  __asm
    mov a, dpl
    mov b, _gB
    mov psw, _gPsw
    mul ab
    mov _gPsw, psw
    mov _gB, b
    mov dpl, a
    ret
  __endasm;
}
unsigned char OpDiv(unsigned char a) __naked {
  a;
  __asm
    mov a, dpl
    mov b, _gB
    mov psw, _gPsw
    div ab
    mov _gPsw, psw
    mov _gB, b
    mov dpl, a
    ret
  __endasm;
}
unsigned char OpRotate(unsigned char a) __naked {
  a;
  __asm
    mov a, dpl
    mov psw, _gPsw
    rlc a
    mov r7, a
    mov a, dpl
    rrc a
    xrl a, r7
    mov _gPsw, psw
    mov dpl, a
    ret
  __endasm;
}
unsigned char OpCjne(unsigned char a) __naked {
  a;
  __asm
    mov psw, _gPsw
    mov a, dpl            ; A after PSW: s51 refreshes P only when A changes
    cjne a, _gB, 00001$
00001$:
    mov _gPsw, psw
    mov dpl, a
    ret
  __endasm;
}
unsigned char OpXchdSwap(unsigned char a) __naked {
  a;
  __asm
    mov r0, #_gB
    mov a, dpl
    xchd a, @r0
    swap a
    mov _gPsw, psw
    mov dpl, a
    ret
  __endasm;
}

typedef unsigned char (*Op)(unsigned char);

static unsigned int sum1, sum2;
static void Fold(unsigned char v) {
  sum1 += v;
  sum2 += sum1;
}

/* Runs op over a in 0..255, b in 0..255 step bStep, the four CY/AC entry
   states; folds A, B and PSW into one checksum and stores a raw sample. */
static void Sweep(Op op, unsigned char bStep) {
  unsigned int a, b;
  unsigned char flags, r, n = 0;
  sum1 = sum2 = 0;
  for (flags = 0; flags < 4; flags++)
    for (b = 0; b < 256; b += bStep)
      for (a = 0; a < 256; a++) {
        gB = (unsigned char)b;
        gPsw = (flags & 1 ? 0x80 : 0) | (flags & 2 ? 0x40 : 0);
        r = op((unsigned char)a);
        Fold(r);
        Fold(gPsw);
        Fold(gB);
        if (((a * 7 + b + flags) & 0x3FF) == 0x155 && n < 8) {
          Put8(r);
          Put8(gPsw);
          n++;
        }
      }
  while (n++ < 8)
    Put16(0xA5A5);
  Put16(sum1);
  Put16(sum2);
}

void main(void) {
  ClearResults();
  Sweep(OpDa, 64);
  Sweep(OpAddc, 5);
  Sweep(OpSubb, 5);
  Sweep(OpMul, 9);
  Sweep(OpDiv, 9);
  Sweep(OpRotate, 128);
  Sweep(OpCjne, 7);
  Sweep(OpXchdSwap, 17);
  FINISH();
}
