// Fuzz target for the STL reader: see check_reader_input in formats/reader_test_support.h for what
// each input must satisfy.
#include "formats/reader_test_support.h"
#include "formats/stl_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return check_reader_input(data, size, read_stl, nullptr);
}
