// Fuzz target for the OFF reader: see mesh_reader_check.h for what each input must satisfy.
#include "formats/off_reader.h"
#include "mesh_reader_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return check_reader_in_blocks(data, size, read_off, read_off_with);
}
