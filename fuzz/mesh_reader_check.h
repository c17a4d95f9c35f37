// The checks shared by the fuzz targets of the mesh file readers. Each input is a whole file,
// held in a heap block of exactly its size so that a read past its end is an AddressSanitizer
// report. The reader must either hand over triangles and return, or throw MeshFileError with a
// message (after the triangles before the fault); anything else escapes and is a crash. Every
// triangle handed over must be what a list line can give: finite coordinates and color
// components in [0, 1]. No input may give more triangles than it has bytes (a fan needs a byte
// or more per corner in every format). Any fault aborts with a description on stderr.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "formats/mesh_sink.h"

namespace {

class CheckingSink final : public TriangleSink {
 public:
  explicit CheckingSink(size_t input_size) : input_size_(input_size) {}

  void take(const float values[12]) override {
    for (int i = 0; i < 9; ++i) {
      if (!std::isfinite(values[i])) fail("a coordinate that is not a finite number");
    }
    for (int i = 9; i < 12; ++i) {
      if (!(values[i] >= 0.0f && values[i] <= 1.0f)) fail("a color component outside [0, 1]");
    }
    if (++taken_ > input_size_ + 1) fail("more triangles than the input has bytes");
  }

 private:
  [[noreturn]] void fail(const char* what) const {
    std::fprintf(stderr, "mesh reader: triangle %zu: %s\n", taken_, what);
    std::abort();
  }

  size_t input_size_;
  size_t taken_ = 0;
};

/// Runs `reader` on a copy of the input and checks what it hands over and how it fails.
template <typename Reader>
int check_reader(const uint8_t* data, size_t size, Reader reader) {
  std::unique_ptr<char[]> copy(new char[size > 0 ? size : 1]);
  if (size > 0) std::memcpy(copy.get(), data, size);
  CheckingSink sink(size);
  try {
    reader(std::string_view(copy.get(), size), sink);
  } catch (const MeshFileError& failure) {
    if (failure.what.empty()) {
      std::fprintf(stderr, "mesh reader: an error without a message\n");
      std::abort();
    }
  }
  return 0;
}

}  // namespace
