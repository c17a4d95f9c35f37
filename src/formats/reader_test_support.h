#pragma once

// Helpers for the readers' tests and their fuzz targets: a sink that keeps what it is given, what
// a reader gives for some bytes, the checks that every reading must pass, and the bytes of binary
// files written value by value. Free of the test framework, so that the fuzz targets use them too.

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "formats/mesh_sink.h"
#include "formats/text_blocks.h"
#include "parallel/executor.h"

using Triangle12 = std::array<float, 12>;

/// Keeps every triangle it takes, in order.
class RecordingSink final : public TriangleSink {
 public:
  void take(const float values[12]) override {
    Triangle12 t;
    std::memcpy(t.data(), values, sizeof(float) * 12);
    triangles.push_back(t);
  }
  std::vector<Triangle12> triangles;
};

/// What a reader gave for some bytes: its triangles, and the message it failed with, if it did.
struct ReadOutcome {
  std::vector<Triangle12> triangles;
  std::string error;
  bool failed = false;
};

/// Runs `reader` (called with the bytes and a sink) on a copy of `bytes` held in a heap block of
/// exactly its size, so that a read past its end is a sanitizer's report, and keeps what it gives.
/// A reader fails only with MeshFileError; anything else escapes.
template <typename Reader>
ReadOutcome read_with(Reader reader, std::string_view bytes) {
  std::unique_ptr<char[]> copy(new char[bytes.empty() ? 1 : bytes.size()]);
  if (!bytes.empty()) std::memcpy(copy.get(), bytes.data(), bytes.size());
  ReadOutcome outcome;
  RecordingSink sink;
  try {
    reader(std::string_view(copy.get(), bytes.size()), sink);
  } catch (const MeshFileError& failure) {
    outcome.error = failure.what;
    outcome.failed = true;
  }
  outcome.triangles = std::move(sink.triangles);
  return outcome;
}

/// What is wrong with `outcome`, the reading of `input_size` bytes, or empty when nothing is: a
/// failure must have a message, every triangle must be what a list line can give (finite
/// coordinates, color components in [0, 1]), and no input may give more triangles than it has
/// bytes (a fan needs a byte or more per corner in every format).
inline std::string reading_fault(const ReadOutcome& outcome, size_t input_size) {
  if (outcome.failed && outcome.error.empty()) return "an error without a message";
  if (outcome.triangles.size() > input_size + 1) return "more triangles than the input has bytes";
  for (size_t t = 0; t < outcome.triangles.size(); ++t) {
    const Triangle12& values = outcome.triangles[t];
    for (int i = 0; i < 9; ++i) {
      if (!std::isfinite(values[i])) {
        return "triangle " + std::to_string(t) + ": a coordinate that is not a finite number";
      }
    }
    for (int i = 9; i < 12; ++i) {
      if (!(values[i] >= 0.0f && values[i] <= 1.0f)) {
        return "triangle " + std::to_string(t) + ": a color component outside [0, 1]";
      }
    }
  }
  return std::string();
}

/// Reads `bytes` in one pass with `one_pass` (called with the bytes and a sink) and in blocks of
/// `block_lines` lines on `executor` with `in_blocks` (called with the bytes, a TextParsing and
/// the sink); returns how the two differ, or empty when they give the same triangles, bit for
/// bit, or the same message.
template <typename OnePass, typename InBlocks>
std::string blocks_differ_from_one_pass(OnePass one_pass, InBlocks in_blocks, Executor& executor,
                                        size_t block_lines, std::string_view bytes) {
  const ReadOutcome whole = read_with(one_pass, bytes);
  const ReadOutcome blocks = read_with(
      [&](std::string_view text, TriangleSink& sink) {
        in_blocks(text, TextParsing{executor, block_lines}, sink);
      },
      bytes);
  if (whole.error != blocks.error) {
    return "in one pass \"" + whole.error + "\", in blocks \"" + blocks.error + "\"";
  }
  if (whole.triangles.size() != blocks.triangles.size() ||
      (!whole.triangles.empty() && std::memcmp(whole.triangles.data(), blocks.triangles.data(),
                                               whole.triangles.size() * sizeof(Triangle12)) != 0)) {
    return std::to_string(whole.triangles.size()) + " triangles in one pass, " +
           std::to_string(blocks.triangles.size()) + " in blocks, not the same";
  }
  return std::string();
}

/// For a fuzz target: reads the input (`data`, `size`) with `one_pass` and checks the reading
/// (`reading_fault`); a reader that parses blocks of lines on several threads (`in_blocks`, or
/// nullptr for none) must give the same in blocks of two lines on two threads. Any fault aborts
/// with a description on stderr.
template <typename OnePass, typename InBlocks>
int check_reader_input(const uint8_t* data, size_t size, OnePass one_pass, InBlocks in_blocks) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::string fault = reading_fault(read_with(one_pass, bytes), size);
  if constexpr (!std::is_null_pointer_v<InBlocks>) {
    static Executor executor(2);
    if (fault.empty()) fault = blocks_differ_from_one_pass(one_pass, in_blocks, executor, 2, bytes);
  }
  if (!fault.empty()) {
    std::fprintf(stderr, "mesh reader: %s\n", fault.c_str());
    std::abort();
  }
  return 0;
}

/// The lines, each followed by `end`.
inline std::string joined_lines(const std::vector<std::string>& lines,
                                const std::string& end = "\n") {
  std::string text;
  for (const std::string& line : lines) text += line + end;
  return text;
}

/// Face `f` of a numbered test mesh of `vertices` vertices, as OFF and PLY write it: its corner
/// count (3, 4 and 5 in turn) and its corners' indices from 0, spread over the vertices.
inline std::string numbered_face(int f, int vertices) {
  const int corners = 3 + f % 3;
  std::string line = std::to_string(corners);
  for (int k = 0; k < corners; ++k) line += " " + std::to_string((f * 5 + k * 3) % vertices);
  return line;
}

/// `text` with every '\n' replaced by `end`.
inline std::string with_line_ends(const std::string& text, const std::string& end) {
  std::string out;
  for (char c : text) {
    if (c == '\n') {
      out += end;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

/// Appends values to a byte string in little- or big-endian order.
struct Bytes {
  std::string data;
  bool big = false;

  template <typename T>
  Bytes& put(T value) {
    char b[sizeof(T)];
    std::memcpy(b, &value, sizeof(T));
    if (big) {
      for (size_t i = sizeof(T); i-- > 0;) data.push_back(b[i]);
    } else {
      data.append(b, sizeof(T));
    }
    return *this;
  }
  Bytes& text(const std::string& s) {
    data += s;
    return *this;
  }
};

/// The mean of three color components as a triangle takes it from its corners: summed and
/// divided in extended precision, rounded once.
inline float mean3(float a, float b, float c) {
  return static_cast<float>((static_cast<long double>(a) + b + c) / 3.0L);
}

/// A triangle of 9 numbers (white) or 12.
inline Triangle12 tri(std::initializer_list<float> values) {
  Triangle12 t{};
  size_t i = 0;
  for (float v : values) t[i++] = v;
  if (values.size() == 9) t[9] = t[10] = t[11] = 1.0f;
  return t;
}
