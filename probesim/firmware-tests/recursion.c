/* Recursion on the IDATA stack: reentrant functions, deep call chains. */
#include "results.h"

/* __reentrant functions keep arguments and locals on the stack, so each nested call has its own
   copy. */
int Fib(int n) __reentrant { return n < 2 ? n : Fib(n - 1) + Fib(n - 2); }

unsigned int Ackermann(unsigned char m, unsigned int n) __reentrant {
  if (m == 0)
    return n + 1;
  if (n == 0)
    return Ackermann(m - 1, 1);
  return Ackermann(m - 1, Ackermann(m, n - 1));
}

unsigned long Factorial(unsigned char n) __reentrant { return n ? n * Factorial(n - 1) : 1; }

unsigned char Gcd(unsigned char a, unsigned char b) __reentrant { return b ? Gcd(b, a % b) : a; }

static void Hanoi(unsigned char n, unsigned char from, unsigned char to, unsigned char via,
                  unsigned int* moves) __reentrant {
  if (!n)
    return;
  Hanoi(n - 1, from, via, to, moves);
  (*moves)++;
  Put8((unsigned char)(from << 4 | to));
  Hanoi(n - 1, via, to, from, moves);
}

void main(void) {
  unsigned char i;
  unsigned int moves = 0;
  ClearResults();
  /* Fib(0) through Fib(11), that is 0 up to 89. */
  for (i = 0; i < 12; i++)
    Put16(Fib(i));
  Put16(Ackermann(2, 3));
  Put16(Ackermann(1, 10));
  /* 12! = 479001600 is the largest factorial taken here and fits in 32 bits. */
  for (i = 0; i < 13; i++)
    Put32(Factorial(i));
  Put8(Gcd(252, 105));
  Put8(Gcd(17, 5));
  /* Five discs take 31 moves, each recorded as from<<4 | to. */
  Hanoi(5, 1, 3, 2, &moves);
  Put16(moves);
  /* Records SP once every recursion has returned. */
  Put8(SP);
  FINISH();
}
