/* The floor for one sale from a script, as a process of its own: COUNT sales (default 1) to
 * 127.0.0.1:PORT by the minimal client of floor_sale.c.
 * Usage: floor-client PORT [COUNT] */
#include <stdio.h>
#include <stdlib.h>

#include "floor_sale.h"

int main(int argc, char** argv) {
  const long count = argc > 2 ? atol(argv[2]) : 1;
  long i;
  if (argc < 2) {
    fputs("usage: floor-client PORT [COUNT]\n", stderr);
    return 64;
  }
  if (FloorStart() != 0) return 1;
  for (i = 0; i < count; ++i) {
    if (FloorSale((unsigned short)atoi(argv[1])) != 0) return 1;
  }
  return 0;
}
