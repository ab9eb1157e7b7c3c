/* Integer arithmetic of every width, signed and unsigned, and float. */
#include "results.h"

/* volatile makes every operand a run-time read, so the compiler cannot fold the arithmetic and the
   core's code must compute it. Each array holds edge values of its width. */
volatile unsigned char u8[] = {0, 1, 7, 0x7F, 0x80, 0xFF, 200, 13};
volatile signed char s8[] = {0, 1, -1, 127, -128, -7, 100, -100};
volatile unsigned int u16[] = {0, 1, 0x7FFF, 0x8000, 0xFFFF, 12345, 999, 0x1234};
volatile int s16[] = {0, 1, -1, 32767, -32768, -1234, 7, -300};
volatile unsigned long u32[] = {0, 1, 0x7FFFFFFFUL, 0x80000000UL, 0xFFFFFFFFUL, 123456789UL, 65537UL, 10UL};
volatile long s32[] = {0, 1, -1, 0x7FFFFFFFL, -0x7FFFFFFFL - 1, -987654L, 31L, -65536L};

void main(void) {
  unsigned char i, j;
  ClearResults();
  for (i = 0; i < 8; i += 1) {
    /* j runs 1, 4, 7, 2, 5, 0, 3, 6 as i runs 0..7, so each value meets another, and at i = 5 a
       zero divisor takes the 0xEE branches. */
    j = (unsigned char)((i * 3 + 1) & 7);
    Put8(u8[i] + u8[j]);
    Put8(u8[i] - u8[j]);
    Put8(u8[i] * u8[j]);
    Put8(u8[j] ? u8[i] / u8[j] : 0xEE);
    Put8(u8[j] ? u8[i] % u8[j] : 0xEE);
    Put8((unsigned char)(s8[i] * s8[j]));
    Put8(s8[j] ? (unsigned char)(s8[i] / s8[j]) : 0xEE);
    Put8(s8[j] ? (unsigned char)(s8[i] % s8[j]) : 0xEE);
    Put8(s8[i] < s8[j]);
    Put8(u8[i] < u8[j]);
    Put8(s8[i] >> (j & 7));

    Put16(u16[i] + u16[j]);
    Put16(u16[i] - u16[j]);
    Put16(u16[i] * u16[j]);
    Put16(u16[j] ? u16[i] / u16[j] : 0xEEEE);
    Put16(u16[j] ? u16[i] % u16[j] : 0xEEEE);
    Put16(s16[i] * s16[j]);
    Put16(s16[j] ? s16[i] / s16[j] : 0xEEEE);
    Put16(s16[j] ? s16[i] % s16[j] : 0xEEEE);
    Put8(s16[i] < s16[j]);
    Put16(s16[i] >> (j + 3));
    /* Shift counts run 5..12 here and 3..10 on the line above. */
    Put16(u16[i] << (j + 5));

    Put32(u32[i] + u32[j]);
    Put32(u32[i] * u32[j]);
    Put32(u32[j] ? u32[i] / u32[j] : 0xEEEEEEEEUL);
    Put32(u32[j] ? u32[i] % u32[j] : 0xEEEEEEEEUL);
    Put32(s32[i] - s32[j]);
    Put32(s32[j] ? s32[i] / s32[j] : 0xEEEEEEEEUL);
    Put8(s32[i] < s32[j]);
  }
  {
    volatile float a = 3.25f, b = -0.125f, c = 1000.5f;
    float r = a * b + c / a;
    /* Records the float's bit pattern, so a one-bit rounding difference shows. */
    Put32(*(unsigned long*)&r);
    r = a - c * b;
    Put32(*(unsigned long*)&r);
    /* 1000.5 / -0.125 is -8004, recorded as 16 bits. */
    Put16((int)(c / b));
  }
  FINISH();
}
