// The checks shared by the fuzz targets of the mesh file readers. Each input is a whole file,
// held in a heap block of exactly its size so that a read past its end is an AddressSanitizer
// report. The reader must either hand over triangles and return, or throw MeshFileError with a
// message (after the triangles before the fault); anything else escapes and is a crash. Every
// triangle handed over must be what a list line can give: finite coordinates and color
// components in [0, 1]. No input may give more triangles than it has bytes (a fan needs a byte
// or more per corner in every format). A reader that can parse blocks of lines on several
// threads must give the same triangles and the same fault that way as in one pass. Any fault
// aborts with a description on stderr.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "formats/mesh_sink.h"
#include "formats/text_blocks.h"
#include "parallel/executor.h"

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

/// Keeps the values of every triangle it takes, in order.
class KeepingSink final : public TriangleSink {
 public:
  void take(const float values[12]) override { values_.insert(values_.end(), values, values + 12); }
  const std::vector<float>& values() const { return values_; }

 private:
  std::vector<float> values_;
};

/// The triangles `reader` hands over for the input and the message it fails with (empty when it
/// does not).
template <typename Reader>
std::string read_keeping(const char* data, size_t size, Reader reader, KeepingSink& sink) {
  try {
    reader(std::string_view(data, size), sink);
  } catch (const MeshFileError& failure) {
    return failure.what;
  }
  return std::string();
}

/// check_reader for `one_pass`, then the same input through `in_blocks` (called with the bytes,
/// a TextParsing and the sink) in blocks of two lines on two threads: the same triangles, bit
/// for bit, and the same message.
template <typename OnePass, typename InBlocks>
int check_reader_in_blocks(const uint8_t* data, size_t size, OnePass one_pass, InBlocks in_blocks) {
  check_reader(data, size, one_pass);
  static Executor executor(2);
  std::unique_ptr<char[]> copy(new char[size > 0 ? size : 1]);
  if (size > 0) std::memcpy(copy.get(), data, size);
  KeepingSink whole;
  KeepingSink blocks;
  const std::string whole_error = read_keeping(copy.get(), size, one_pass, whole);
  const std::string blocks_error = read_keeping(
      copy.get(), size,
      [&](std::string_view bytes, TriangleSink& sink) {
        in_blocks(bytes, TextParsing{&executor, 2}, sink);
      },
      blocks);
  if (whole_error != blocks_error) {
    std::fprintf(stderr, "mesh reader: in one pass \"%s\", in blocks \"%s\"\n", whole_error.c_str(),
                 blocks_error.c_str());
    std::abort();
  }
  if (whole.values().size() != blocks.values().size() ||
      (!whole.values().empty() && std::memcmp(whole.values().data(), blocks.values().data(),
                                              whole.values().size() * sizeof(float)) != 0)) {
    std::fprintf(stderr, "mesh reader: %zu triangles in one pass, %zu in blocks, not the same\n",
                 whole.values().size() / 12, blocks.values().size() / 12);
    std::abort();
  }
  return 0;
}

}  // namespace
