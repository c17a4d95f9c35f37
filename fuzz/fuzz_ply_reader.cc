// Fuzz target for the PLY reader: see mesh_reader_check.h for what each input must satisfy.
#include "formats/ply_reader.h"
#include "mesh_reader_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return check_reader_in_blocks(data, size, read_ply, read_ply_with);
}
