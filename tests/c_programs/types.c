/* Structures, unions, pointers, arrays, floats and bits. */
#include <8051.h>

struct point {
  int x;
  unsigned char y;
  long z;
};

union word {
  unsigned int whole;
  unsigned char bytes[2];
};

struct point origin;
__xdata struct point far_point;
/* fill reads w through both members. With whole set to 0x1234, bytes[1] holds the high byte 0x12
   in SDCC's little-endian layout, so far_point.y ends as 0x12 while x gets 0x1234. */
union word w;
float ratio;
__xdata float samples[3];
signed char offsets[5];
__bit ready;
__bit done;
char *generic_ptr;
__xdata unsigned char *xdata_ptr;
__idata unsigned char *idata_ptr;
__data unsigned char *data_ptr;
__pdata unsigned char *pdata_ptr;
__code unsigned char *code_ptr;
__code const unsigned char table[4] = {1, 2, 3, 4};
__idata unsigned char inner;
__pdata unsigned char paged;
unsigned long counter;

float scale(float v, int k) {
  float result;
  result = v * k;
  return result;
}

void fill(struct point *p, union word *u) {
  p->x = u->whole;
  p->y = u->bytes[1];
  p->z = -100000;
}

/* Everything is set when this runs: a place to stop. */
void finished(void) {}

void main(void) {
  __bit local_flag;
  local_flag = P1_0;
  origin.x = -2;
  origin.y = 200;
  origin.z = 123456;
  w.whole = 0x1234;
  /* scale converts 3 to float and multiplies, so ratio and samples[0] both hold 4.5. */
  ratio = scale(1.5f, 3);
  samples[0] = ratio;
  offsets[2] = -7;
  ready = 1;
  done = local_flag;
  generic_ptr = (char *)&far_point;
  xdata_ptr = (__xdata unsigned char *)&far_point;
  idata_ptr = &inner;
  data_ptr = &offsets[1];
  pdata_ptr = &paged;
  code_ptr = table;
  /* table[3] is 4, read from code memory into the paged byte that pdata_ptr points at. */
  paged = table[3];
  fill(&far_point, &w);
  counter = 0xdeadbeef;
  finished();
  for (;;)
    ;
}
