/* A loop of one short line: the cost of a breakpoint that does not stop. */
volatile unsigned int passes;

void main(void) {
  passes = 0;
  for (;;) {
    passes++;
  }
}
