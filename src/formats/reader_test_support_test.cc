/*
 * Tests the two checks that judge a reading: reading_fault gets outcomes built by hand, and
 * blocks_differ_from_one_pass gets a small reader that can be told to go wrong in blocks. That
 * reader runs twice over the same bytes, first without a TextParsing as the single pass, then with
 * one as the reading in blocks. It works through the lines on the calling thread in both cases and
 * takes only the block size from the TextParsing.
 */
#include "formats/reader_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

// The checks that the readers' fuzz targets make of every reading.
TEST(ReadingFault, NamesWhatNoReadingMayGive) {
  // NaN fails both comparisons of the color check, which is written as the negation of lying in
  // [0, 1], so it counts as outside.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float infinity = std::numeric_limits<float>::infinity();
  const struct {
    ReadOutcome outcome;
    // Up to input_size + 1 triangles are let through: for 1 byte two would pass, and the three of
    // the last case are the fewest that fail.
    size_t input_size;
    std::string fault;
  } cases[] = {
      {{}, 0, ""},
      {{{tri({0, 0, 0, 1, 0, 0, 0, 1, 0})}, "", false}, 18, ""},
      {{{tri({0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0.5f, 1})}, "", false}, 24, ""},
      {{{}, "face 3 names vertex 9 of 4", true}, 40, ""},
      {{{}, "", true}, 40, "an error without a message"},
      {{{tri({0, 0, 0, 1, 0, 0, 0, 1, 0}), tri({0, 0, 0, 1, nan, 0, 0, 1, 0})}, "", false},
       40,
       "triangle 1: a coordinate that is not a finite number"},
      {{{tri({0, 0, 0, 1, 0, 0, 0, -infinity, 0})}, "", false},
       40,
       "triangle 0: a coordinate that is not a finite number"},
      {{{tri({0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 1.5f, 0})}, "", false},
       40,
       "triangle 0: a color component outside [0, 1]"},
      {{{tri({0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, nan})}, "", false},
       40,
       "triangle 0: a color component outside [0, 1]"},
      {{{tri({0, 0, 0, 1, 0, 0, 0, 1, 0}), tri({0, 0, 0, 1, 0, 0, 0, 1, 0}),
         tri({0, 0, 0, 1, 0, 0, 0, 1, 0})},
        "",
        false},
       1,
       "more triangles than the input has bytes"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(reading_fault(c.outcome, c.input_size), c.fault)
        << c.outcome.triangles.size() << " triangles, \"" << c.outcome.error << "\"";
  }
}

/// A reader of lines of one number each, a triangle's first x, which in blocks gives `shift` more
/// on that x in the lines after the first block, or its negation with `negate`, or fails there
/// with `fail`.
struct LineReader {
  float shift = 0.0f;
  bool negate = false;
  bool fail = false;

  // Every line must hold a number: std::stof throws on an empty one, and read_with catches only
  // MeshFileError.
  void operator()(std::string_view bytes, const TextParsing* parsing, TriangleSink& sink) const {
    size_t line = 0;
    for (size_t at = 0; at < bytes.size(); ++line) {
      size_t end = bytes.find('\n', at);
      // A last line without its '\n' runs to the end of the bytes; at then becomes size + 1, which
      // ends the loop.
      if (end == std::string_view::npos) end = bytes.size();
      const bool later_block = parsing != nullptr && line >= parsing->block_lines;
      if (later_block && fail) mesh_file_error("line " + std::to_string(line));
      Triangle12 t =
          tri({std::stof(std::string(bytes.substr(at, end - at))), 0, 0, 1, 0, 0, 0, 1, 0});
      if (later_block) t[0] = negate ? -t[0] : t[0] + shift;
      sink.take(t.data());
      at = end + 1;
    }
  }
};

TEST(BlocksDifferFromOnePass, TellsTheTrianglesOrTheMessagesApart) {
  Executor executor(2);
  const auto differ = [&](const LineReader& reader, const std::string& bytes) {
    return blocks_differ_from_one_pass(
        [&](std::string_view text, TriangleSink& sink) { reader(text, nullptr, sink); },
        [&](std::string_view text, const TextParsing& parsing, TriangleSink& sink) {
          reader(text, &parsing, sink);
        },
        executor, 2, bytes);
  };
  const std::string numbers = "1\n2\n3\n4\n5\n";
  EXPECT_EQ(differ({}, numbers), "");
  // The last three x become 3.5, 4.5 and 5.5 in blocks; the counts agree, so only the comparison
  // of the contents can tell.
  EXPECT_EQ(differ({.shift = 0.5f}, numbers), "5 triangles in one pass, 5 in blocks, not the same");
  EXPECT_EQ(differ({.fail = true}, numbers), "in one pass \"\", in blocks \"line 2\"");
  // The bits are compared: -0 in blocks where one pass gives 0 is a difference.
  EXPECT_EQ(differ({.negate = true}, "0\n0\n0\n"),
            "3 triangles in one pass, 3 in blocks, not the same");
}

}  // namespace
