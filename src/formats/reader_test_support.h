#pragma once

// Helpers for the readers' tests: a sink that keeps what it is given, and the bytes of binary
// files written value by value.

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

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

/// What a reader gave for some bytes: its triangles, or the message it failed with.
struct ReadOutcome {
  std::vector<Triangle12> triangles;
  std::string error;
};

template <typename Reader>
ReadOutcome read_with(Reader reader, const std::string& bytes) {
  ReadOutcome outcome;
  RecordingSink sink;
  try {
    reader(std::string_view(bytes), sink);
  } catch (const MeshFileError& failure) {
    outcome.error = failure.what;
  }
  outcome.triangles = sink.triangles;
  return outcome;
}

/// Reads `bytes` in one pass with `one_pass` and in blocks of 4 lines on `executor` with
/// `in_blocks` (a reader that takes the TextParsing), and expects the same triangles, or the same
/// message, from both.
template <typename OnePass, typename InBlocks>
void expect_blocks_read_as_one_pass(OnePass one_pass, InBlocks in_blocks, Executor& executor,
                                    const std::string& bytes, const std::string& what) {
  const ReadOutcome whole = read_with(one_pass, bytes);
  const ReadOutcome blocks = read_with(
      [&](std::string_view text, TriangleSink& sink) {
        in_blocks(text, TextParsing{&executor, 4}, sink);
      },
      bytes);
  EXPECT_EQ(blocks.error, whole.error) << what;
  EXPECT_EQ(blocks.triangles, whole.triangles) << what;
}

/// The lines, each followed by `end`.
inline std::string joined_lines(const std::vector<std::string>& lines,
                                const std::string& end = "\n") {
  std::string text;
  for (const std::string& line : lines) text += line + end;
  return text;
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
