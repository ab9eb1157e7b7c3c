/* Every kind of value a debugger shows: nested structures, a list through a
   self-referencing pointer, unions, an array of 256 structures in XDATA,
   bit-fields, _Bool, enums, floats, long long, and pointers of every kind. */
#include <8051.h>
#include <stdbool.h>

enum colour { RED, GREEN = 5, BLUE };

/* The fields take 3 + 5 + 4 + 4 = 16 bits. sign is the only signed field, so the -3 stored below
   must read back negative, and the 17 put in mid fits its five bits. */
struct flags {
  unsigned int low : 3;
  unsigned int mid : 5;
  signed int sign : 4;
  unsigned int high : 4;
};

/* The two links differ in width. Through next the three nodes form a ring, 0 to 1 to 2 and back to
   0, while the xnext chain stops at nodes[2] with 0. */
struct node {
  int value;
  struct node *next;          /* generic: 3 bytes */
  __xdata struct node *xnext; /* XDATA only: 2 bytes */
};

struct inner {
  unsigned char a;
  int b;
};

struct outer {
  struct inner in;
  struct inner pair[2];
  long tail;
};

union number {
  long whole;
  unsigned char bytes[4];
  float real;
};

struct cell {
  unsigned char tag;
  int weight;
  unsigned char spare;
};

__xdata struct cell cells[256]; /* 1024 bytes: four 256-byte chunks */
__xdata struct node nodes[3];
__xdata unsigned long long ubig;
__xdata unsigned char xbyte;
__idata unsigned char ibyte;
__pdata unsigned char pbyte;
__code const unsigned char ctable[3] = {7, 8, 9};

struct outer nest;
union number num;
struct flags bits;
float temperature;
long long big;
bool ok;
enum colour colour;
__bit flag_bit;
int (*operation)(int, int) __reentrant;
char *gptr_x;
char *gptr_d;
char *gptr_i;
char *gptr_p;
char *gptr_c;
__xdata unsigned char *xptr;
__data unsigned char *dptr_to;
__idata unsigned char *iptr;
__pdata unsigned char *pptr;
__code unsigned char *cptr;
static int file_static = 321;
unsigned char dbyte;

int add(int a, int b) __reentrant {
  return a + b;
}

/* Everything is set when this is called. */
void stop_here(void) {}

void main(void) {
  unsigned int i;
  /* i is an unsigned int because an unsigned char could never reach 256, and the loop would not
     end. For i = 10 the cell holds tag 10, weight 10 * 3 - 100 = -70 and spare 255 - 10 = 245. */
  for (i = 0; i < 256; ++i) {
    cells[i].tag = (unsigned char)i;
    cells[i].weight = (int)(i * 3) - 100;
    cells[i].spare = (unsigned char)(255 - i);
  }
  nodes[0].value = 10;
  nodes[0].next = (struct node *)&nodes[1];
  nodes[0].xnext = &nodes[1];
  nodes[1].value = -20;
  nodes[1].next = (struct node *)&nodes[2];
  nodes[1].xnext = &nodes[2];
  nodes[2].value = 30;
  nodes[2].next = (struct node *)&nodes[0];
  nodes[2].xnext = 0;
  nest.in.a = 'N';
  nest.in.b = -1234;
  nest.pair[0].a = 1;
  nest.pair[0].b = 1000;
  nest.pair[1].a = 2;
  nest.pair[1].b = -2000;
  nest.tail = -123456789;
  num.whole = 0x40490FDB;
  bits.low = 5;
  bits.mid = 17;
  bits.sign = -3;
  bits.high = 9;
  temperature = -40.25f;
  big = -1234567890123LL;
  ubig = 0xFEDCBA9876543210ULL;
  ok = true;
  colour = BLUE;
  flag_bit = 1;
  operation = add;
  xbyte = 0xA5;
  ibyte = 0x5A;
  pbyte = 0x3C;
  dbyte = 0xC3;
  gptr_x = (char *)&xbyte;
  gptr_d = (char *)&dbyte;
  gptr_i = (char *)&ibyte;
  gptr_p = (char *)&pbyte;
  gptr_c = (char *)ctable;
  xptr = &xbyte;
  dptr_to = &dbyte;
  iptr = &ibyte;
  pptr = &pbyte;
  cptr = ctable;
  /* operation points at add, so file_static becomes 321 + 1 = 322 before stop_here is called. */
  file_static = operation(file_static, 1);
  stop_here();
  for (;;)
    ;
}
