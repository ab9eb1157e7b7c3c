/* Pointers into every memory space, bit variables and bit operations. */
#include "results.h"

__data unsigned char dataBuf[8];
__idata unsigned char idataBuf[24]; /* lands above 0x80 in the small model */
__xdata unsigned char xdataBuf[40];
__code const unsigned char codeTable[] = {3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7, 9, 3};
__code const char codeText[] = "probex";
__bit flagA, flagB;
__data unsigned char bits; /* 0x20-0x2F */

struct Item {
  unsigned char tag;
  int value;
  long big;
};
__xdata struct Item items[4];

/* The same routine reads through a generic pointer from data, idata, xdata and code, one call per
   space; s = s*3 + byte, kept to 8 bits. */
static unsigned char SumGeneric(const unsigned char* p, unsigned char n) {
  unsigned char s = 0;
  while (n--)
    s = (unsigned char)(s * 3 + *p++);
  return s;
}

/* Each byte is the previous one times 5 plus 1, modulo 256: 1, 6, 31, 156, and so on for seed 1. */
static void Fill(unsigned char* p, unsigned char n, unsigned char seed) {
  while (n--) {
    *p++ = seed;
    seed = (unsigned char)(seed * 5 + 1);
  }
}

void main(void) {
  __data unsigned char* dp;
  __idata unsigned char* ip;
  __xdata unsigned char* xp;
  __code const unsigned char* cp;
  unsigned char i;
  struct Item __xdata* it;

  ClearResults();
  Fill(dataBuf, sizeof dataBuf, 1);
  Fill(idataBuf, sizeof idataBuf, 2);
  Fill(xdataBuf, sizeof xdataBuf, 3);

  for (dp = dataBuf, i = 0; i < sizeof dataBuf; i++)
    Put8(*dp++ ^ 0x5A);
  /* Walks the IDATA buffer backwards; the pre-decrement ends on idataBuf[0]. */
  for (ip = idataBuf + sizeof idataBuf; ip != idataBuf;)
    Put8(*--ip);
  /* Takes every third byte, at indices 0, 3 up to 39: fourteen in all. */
  for (xp = xdataBuf, i = 0; i < sizeof xdataBuf; i += 3)
    Put8(xp[i]);
  for (cp = codeTable, i = 0; i < sizeof codeTable; i++)
    Put8(cp[i] * cp[15 - i]);

  Put8(SumGeneric(dataBuf, sizeof dataBuf));
  Put8(SumGeneric(idataBuf, sizeof idataBuf));
  Put8(SumGeneric(xdataBuf, sizeof xdataBuf));
  Put8(SumGeneric(codeTable, sizeof codeTable));
  /* sizeof counts the trailing NUL, so seven bytes are summed. */
  Put8(SumGeneric((const unsigned char*)codeText, sizeof codeText));
  Put8((unsigned char)(unsigned int)&idataBuf[0]);

  for (i = 0, it = items; i < 4; i++, it++) {
    it->tag = (unsigned char)(i + 'a');
    it->value = -1000 * i + 7;
    it->big = 100000L * i - 3;
  }
  /* A whole-struct copy within XDATA makes item 3 repeat item 1. */
  items[3] = items[1];
  for (i = 0; i < 4; i++) {
    Put8(items[i].tag);
    Put16(items[i].value);
    Put32(items[i].big);
  }

  bits = 0xA5;
  flagA = 1;
  flagB = 0;
  /* flagB collects the parity of bits 0..i of 0xA5 and flagA drops to 0 from i = 6, so the bytes
     are 3, 3, 2, 2, 2, 3, 1, 0. */
  for (i = 0; i < 8; i++) {
    flagB = flagB ^ ((bits >> i) & 1);
    flagA = flagA && (i < 6);
    Put8((unsigned char)(flagA << 1 | flagB));
  }
  /* If the port reads back what was written, P1 goes 0x3C, 0x3D, 0x3D, then 0xBC after the XOR. */
  P1 = 0x3C;
  P1_0 = 1;
  P1_7 = 0;
  P1 ^= 0x81;
  Put8(P1);
  /* & binds before |: 0x05 | 0xA50 cut to 8 bits gives 0x55. The next two lines give 0x5A and
     0xB4, which is 0xA5 rotated right by 3. */
  Put8((unsigned char)(bits & 0x0F | bits << 4));
  Put8((unsigned char)~bits);
  Put8((unsigned char)((bits >> 3) | (bits << 5)));
  /* 0xBEEF ^ 0x1234 = 0xACDB, which the mask reduces to 0xA0D0. */
  Put16((unsigned int)(0xBEEF ^ 0x1234) & 0xF0F0);
  FINISH();
}
