// Fuzz target for the OBJ reader: see check_reader_input in formats/reader_test_support.h for what
// each input must satisfy. The material libraries are looked for in a directory that does not
// exist, so that no input reads a file of the machine.
#include "formats/obj_reader.h"
#include "formats/reader_test_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return check_reader_input(
      data, size,
      [](std::string_view bytes, TriangleSink& sink) {
        read_obj(bytes, "/nonexistent/glamber-fuzz", sink);
      },
      [](std::string_view bytes, const TextParsing& parsing, TriangleSink& sink) {
        read_obj_with(bytes, "/nonexistent/glamber-fuzz", parsing, sink);
      });
}
