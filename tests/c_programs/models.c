/* One program for every memory model: its parameters and locals land in
   DATA, PDATA, XDATA, registers or on the stack, and read the same. */
__xdata long sums[2];

long accumulate(unsigned char count, int step, long start) {
  long total = start;
  int pair[2];
  unsigned char i;
  pair[0] = count;
  pair[1] = step * 2;
  for (i = 0; i < count; i++)
    total += step;
  sums[0] = total;
  return total + pair[1];
}

void main(void) {
  sums[1] = accumulate(4, 300, 100000);
  for (;;)
    ;
}
