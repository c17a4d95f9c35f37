// Fuzz target for glamber's reading of the import child's stream (formats/import_stream.h):
// every triangle handed on has finite corners and a color in [0, 1], the count handed on is the
// count the reader reports, and reading the input in pieces of any size (the first byte chooses
// it) gives the same triangles, names and verdict as reading it whole.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "formats/import_stream.h"

namespace {

struct CheckedSink final : TriangleSink {
  void take(const float values[12]) override {
    for (int i = 0; i < 12; ++i) {
      const bool sound = i < 9 ? std::isfinite(values[i]) : values[i] >= 0.0f && values[i] <= 1.0f;
      if (!sound) {
        std::fprintf(stderr, "import stream: value %d of a triangle handed on is %g\n", i,
                     static_cast<double>(values[i]));
        std::abort();
      }
    }
    taken.insert(taken.end(), values, values + 12);
  }
  std::vector<float> taken;
};

void check(bool holds, const char* what) {
  if (!holds) {
    std::fprintf(stderr, "import stream: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t step = static_cast<size_t>(data[0]) + 1;
  const std::string_view stream(reinterpret_cast<const char*>(data + 1), size - 1);
  ImportStreamReader whole;
  CheckedSink whole_sink;
  read_import_stream(whole, stream, whole_sink);
  finish_import_stream(whole);
  ImportStreamReader pieces;
  CheckedSink pieces_sink;
  for (size_t at = 0; at < stream.size(); at += step) {
    read_import_stream(pieces, stream.substr(at, step), pieces_sink);
  }
  finish_import_stream(pieces);
  check(whole.triangles * 12 == whole_sink.taken.size(), "a count other than the triangles taken");
  check(whole.fault == pieces.fault, "another verdict when read in pieces");
  check(whole_sink.taken.size() == pieces_sink.taken.size() &&
            (whole_sink.taken.empty() ||
             std::memcmp(whole_sink.taken.data(), pieces_sink.taken.data(),
                         whole_sink.taken.size() * sizeof(float)) == 0),
        "other triangles when read in pieces");
  check(whole.refused == pieces.refused, "other refused names when read in pieces");
  check(whole.ended == pieces.ended && whole.message == pieces.message &&
            whole.outcome == pieces.outcome,
        "another end when read in pieces");
  check(whole.ended || !whole.fault.empty(), "neither an end nor a fault");
  return 0;
}
