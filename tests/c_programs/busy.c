/* A line that runs long: a loop on one line. */
volatile unsigned int spins;

void main(void) {
  unsigned int j;
  spins = 0;
  for (j = 0; j < 2000; j++) spins++;
  spins = spins + 1;
  for (;;)
    ;
}
