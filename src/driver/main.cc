#include <malloc.h>

#include <cstdio>

#include "driver/run.h"

int main(int argc, char** argv) {
  // Large blocks are mapped on their own and given back when freed. By default the allocator
  // raises that size after the first such block is freed, and then keeps freed arrays of the
  // hierarchy and the smoothing tables in the heaps of the threads that made them, which made
  // the peak memory of one and the same run vary by 2 MB.
  mallopt(M_MMAP_THRESHOLD, 128 << 10);
  int status = run_converter(argc, argv, stdout);
  if (std::fflush(stdout) != 0) return status == 0 ? 1 : status;
  return status;
}
