// Fuzz target for the OBJ reader: see mesh_reader_check.h for what each input must satisfy. The
// material libraries are looked for in a directory that does not exist, so that no input reads
// a file of the machine.
#include "formats/obj_reader.h"
#include "mesh_reader_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return check_reader_in_blocks(
      data, size,
      [](std::string_view bytes, TriangleSink& sink) {
        read_obj(bytes, "/nonexistent/glamber-fuzz", sink);
      },
      [](std::string_view bytes, const TextParsing& parsing, TriangleSink& sink) {
        read_obj_with(bytes, "/nonexistent/glamber-fuzz", parsing, sink);
      });
}
