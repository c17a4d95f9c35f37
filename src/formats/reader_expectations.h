#pragma once

// The expectations that the readers' tests share, in the test framework's terms; the helpers
// free of it are in reader_test_support.h.

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/reader_test_support.h"
#include "parallel/executor.h"

/// A change to the lines of a test file, before they are joined into its text.
using LinesChange = std::function<void(std::vector<std::string>&)>;

/// A change to a test file's lines, and how the lines are then ended.
struct LinesCase {
  const char* what;
  LinesChange change;
  std::string line_end = "\n";
  bool last_line_end = true;  ///< false: the last line goes without its end
};

/// The changes that OFF's and PLY's numbered test files, of vertex lines from line index
/// `first_vertex` and face lines from `first_face` on, take alike: none, an empty line among the
/// faces, a vertex of five numbers, the last face left out.
inline std::vector<LinesCase> vertex_and_face_changes(size_t first_vertex, size_t first_face) {
  return {
      {"every record on a line of its own", [](std::vector<std::string>&) {}},
      {"an empty line among the faces",
       [=](std::vector<std::string>& l) { l[first_face + 37] = "\n" + l[first_face + 37]; }},
      {"a vertex without its blue",
       [=](std::vector<std::string>& l) { l[first_vertex + 30] = "1 2 3 4 5"; }},
      {"a file that ends before its last face", [](std::vector<std::string>& l) { l.pop_back(); }},
  };
}

/// Expects the text of `lines` after each case's change to give, in blocks of 4 lines on 4
/// threads with `in_blocks`, what it gives in one pass with `one_pass` (both called as
/// blocks_differ_from_one_pass calls them).
template <typename OnePass, typename InBlocks>
void expect_blocks_read_as_one_pass(OnePass one_pass, InBlocks in_blocks,
                                    const std::vector<std::string>& lines,
                                    std::span<const LinesCase> cases) {
  Executor executor(4);
  for (const LinesCase& c : cases) {
    std::vector<std::string> changed = lines;
    c.change(changed);
    std::string bytes = joined_lines(changed, c.line_end);
    if (!c.last_line_end) bytes.pop_back();
    EXPECT_EQ(blocks_differ_from_one_pass(one_pass, in_blocks, executor, 4, bytes), "") << c.what;
  }
}

/// An input text and the triangles that reading it must give.
struct TextAndTriangles {
  std::string text;
  std::vector<Triangle12> triangles;
};

/// An input text of one triangle and the color that it must take.
struct TextAndColor {
  std::string text;
  std::array<float, 3> color;
};

/// An input text (or a name in it) and the message that it must give.
struct TextAndError {
  std::string text;
  std::string error;
};

/// Expects `read` (called with a text, giving a ReadOutcome) to give every case's triangles,
/// without an error.
template <typename Read>
void expect_triangles(Read read, std::span<const TextAndTriangles> cases) {
  for (const TextAndTriangles& c : cases) {
    const ReadOutcome got = read(c.text);
    EXPECT_EQ(got.error, "") << c.text;
    EXPECT_EQ(got.triangles, c.triangles) << c.text;
  }
}

/// Expects `read` (called with a text, giving a ReadOutcome) to give every case's one triangle
/// in its color, without an error.
template <typename Read>
void expect_colors(Read read, std::span<const TextAndColor> cases) {
  for (const TextAndColor& c : cases) {
    const ReadOutcome got = read(c.text);
    ASSERT_EQ(got.error, "") << c.text;
    ASSERT_EQ(got.triangles.size(), 1u) << c.text;
    EXPECT_EQ(
        (std::array<float, 3>{got.triangles[0][9], got.triangles[0][10], got.triangles[0][11]}),
        c.color)
        << c.text;
  }
}

/// Expects `read` (called with a text, giving a ReadOutcome) to fail on every case with its
/// message, with its lines ended by LF, by a lone CR and by CR LF alike.
template <typename Read>
void expect_errors_whatever_the_line_ends(Read read, std::span<const TextAndError> cases) {
  for (const TextAndError& c : cases) {
    for (const char* end : {"\n", "\r", "\r\n"}) {
      EXPECT_EQ(read(with_line_ends(c.text, end)).error, c.error) << c.text;
    }
  }
}

/// Expects the text `lf`, with its line ends made a lone CR and CR LF, to give in one pass with
/// `one_pass` the triangles it gives with LF, and the same again in blocks of 4 lines on 4
/// threads with `in_blocks` (both called as blocks_differ_from_one_pass calls them).
template <typename OnePass, typename InBlocks>
void expect_cr_ends_read_as_lf(OnePass one_pass, InBlocks in_blocks, const std::string& lf) {
  const ReadOutcome want = read_with(one_pass, lf);
  ASSERT_EQ(want.error, "");
  Executor executor(4);
  for (const char* end : {"\r", "\r\n"}) {
    const std::string text = with_line_ends(lf, end);
    const ReadOutcome got = read_with(one_pass, text);
    const std::string_view what = end[1] == '\n' ? "CR LF" : "lone CR";
    EXPECT_EQ(got.error, "") << what;
    EXPECT_EQ(got.triangles, want.triangles) << what;
    EXPECT_EQ(blocks_differ_from_one_pass(one_pass, in_blocks, executor, 4, text), "") << what;
  }
}
