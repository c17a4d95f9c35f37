// Fuzz target for the PLY reader: see check_reader_input in formats/reader_test_support.h for what
// each input must satisfy.
#include "formats/ply_reader.h"
#include "formats/reader_test_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return check_reader_input(data, size, read_ply, read_ply_with);
}
