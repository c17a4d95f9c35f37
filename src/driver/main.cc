#include <cstdio>

#include "driver/run.h"

int main(int argc, char** argv) {
  int status = run_converter(argc, argv, stdout);
  if (std::fflush(stdout) != 0) return status == 0 ? 1 : status;
  return status;
}
