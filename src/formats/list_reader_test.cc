#include "formats/list_reader.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "base/failure.h"
#include "formats/list_lines.h"
#include "mesh/mesh.h"
#include "mesh/palette.h"
#include "mesh/vertex_table.h"
#include "parallel/executor.h"
#include "test_support.h"

namespace {

const std::string kWhite = "0 0 0 1 0 0 0 1 0";
const std::string kRed = "0 0 0 1 0 0 0 1 0 1 0 0";
const std::string kDegenerate = "0 0 0 1 0 0 2 0 0";

std::string repeated(const std::string& line, int times) {
  std::string s;
  for (int i = 0; i < times; ++i) s += line;
  return s;
}

/// A distinct triangle for every i, so that every accepted line is taken in.
std::string distinct_line(int i) {
  return std::to_string(i) + " 0 0 " + std::to_string(i + 1) + " 0 0 " + std::to_string(i) +
         " 1 0\n";
}

/// What `read_triangles` did with one input text: its console output followed by the text of
/// the failure that ended it, as the run prints them, and what entered the tables.
struct Reading {
  std::string console;
  bool failed = false;
  std::string failure;  // the message of the failure alone
  size_t triangles = 0;
  std::vector<Vector> colors;
  std::vector<Vector> vertices;
  std::vector<Triangle> triangle_list;
};

/// The most vertices and colors the tables take (lowered so that a test can reach them).
struct TableLimits {
  uint32_t vertices = kMaxVertices;
  uint32_t colors = kMaxColors;
};

/// Reads the file at `path` as the run does, its parsing shared on `executor` as `slicing` says.
Reading read_path(const std::string& path, Executor& executor, const ListSlicing& slicing = {},
                  TableLimits limits = {}) {
  int fd = open(path.c_str(), O_RDONLY);
  char* out = nullptr;
  size_t size = 0;
  std::FILE* console = open_memstream(&out, &size);
  Mesh mesh;
  create_palette(mesh.palette);
  create_vertex_table(mesh.vertices, mesh.vertex_hash);
  mesh.vertices.limit = limits.vertices;
  mesh.palette.limit = limits.colors;
  Reading r;
  try {
    read_triangles(InputFile{fd, path}, executor, mesh, console, slicing);
  } catch (const RunFailure& f) {
    r.failed = true;
    r.failure = f.text;
  }
  std::fclose(console);
  r.console.assign(out, size);
  r.console += r.failure;
  std::free(out);
  r.triangles = mesh.triangles.size();
  r.colors = mesh.palette.entries;
  r.vertices = mesh.vertices.entries;
  r.triangle_list = mesh.triangles;
  return r;
}

/// Reads the file at `path` on one thread.
Reading read_path(const std::string& path, TableLimits limits = {}) {
  Executor one(1);
  return read_path(path, one, {}, limits);
}

Reading read_text(const std::string& text) {
  TempDir dir;
  return read_path(dir.write("in.txt", text));
}

bool same_bits(const std::vector<Vector>& a, const std::vector<Vector>& b) {
  auto bits = [](float f) { return std::bit_cast<uint32_t>(f); };
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (bits(a[i].x) != bits(b[i].x) || bits(a[i].y) != bits(b[i].y) ||
        bits(a[i].z) != bits(b[i].z)) {
      return false;
    }
  }
  return true;
}

/// Whether two readings printed the same and took in the same tables in the same order.
::testing::AssertionResult same_reading(const Reading& shared, const Reading& one) {
  if (shared.console != one.console) {
    return ::testing::AssertionFailure() << "console " << shared.console.size() << " bytes:\n"
                                         << shared.console.substr(0, 300) << "\ninstead of\n"
                                         << one.console.substr(0, 300);
  }
  if (!same_bits(shared.vertices, one.vertices)) {
    return ::testing::AssertionFailure() << "vertices differ (" << shared.vertices.size()
                                         << " against " << one.vertices.size() << ")";
  }
  if (!same_bits(shared.colors, one.colors)) {
    return ::testing::AssertionFailure()
           << "colors differ (" << shared.colors.size() << " against " << one.colors.size() << ")";
  }
  if (shared.triangle_list.size() != one.triangle_list.size() ||
      !std::equal(shared.triangle_list.begin(), shared.triangle_list.end(),
                  one.triangle_list.begin(), [](const Triangle& a, const Triangle& b) {
                    return std::equal(a.vertex, a.vertex + 3, b.vertex) && a.color == b.color;
                  })) {
    return ::testing::AssertionFailure() << "triangles differ (" << shared.triangle_list.size()
                                         << " against " << one.triangle_list.size() << ")";
  }
  return ::testing::AssertionSuccess();
}

TEST(ParseTriangleLine, CountsTheNumbersConvertedFromTheStart) {
  struct Case {
    std::string line;
    int count;  // -1: a number overflows
  };
  const std::string nine = "1 2 3 4 5 6 7 8 9";
  const Case cases[] = {
      {nine, 9},
      {nine + " 10 11 12", 12},
      {nine + " 10 11 12 13 14", 12},
      {nine + " 10", 10},
      {nine + " 10 11", 11},
      {"1 2 3 4 5 6 7 8", 8},
      {"", 0},
      {"   \t  ", 0},
      {"\r", 0},
      {nine + "\r", 9},
      {"  \t" + nine + "  ", 9},
      {nine + " word", 9},
      {nine + " 10 word 12", 10},
      {"word " + nine, 0},
      // An exponent marker without digits is no number, and the count stops before it.
      {nine + " 1e", 9},
      {nine + " 2e+", 9},
      {nine + " 10 11 1e", 11},
      {"1 2 3 4 5 6 7 8 1e 9", 8},
      {"1e 2 3 4 5 6 7 8 9", 0},
      {nine + " 1E-", 9},
      // Decimal only: no hex, inf or nan.
      {"inf 2 3 4 5 6 7 8 9", 0},
      {"nan 2 3 4 5 6 7 8 9", 0},
      {"1 2 3 4 5 6 7 8 infinity", 8},
      {"1 2 3 4 5 6 7 8 0x1p3", 9},  // the 0, then 'x' stops the count
      {"0x1 2 3 4 5 6 7 8 9", -1},   // ... but not between the numbers read
      {nine + " nan nan nan", 9},
      {". 2 3 4 5 6 7 8 9", 0},
      {"- 2 3 4 5 6 7 8 9", 0},
      {"+ 2 3 4 5 6 7 8 9", 0},
      // A number too large for a float makes the whole line malformed, wherever it stands.
      {"1e39 2 3 4 5 6 7 8 9", -1},
      {nine + " 10 11 -1e39", -1},
      {"1 2 3 4 5 6 7 8 1e39", -1},
      {"1 2 3 4 1e39 6", -1},
      {"3.5e38 2 3 4 5 6 7 8 9", -1},
      // ... but not after the twelfth number, which is never converted.
      {nine + " 10 11 12 1e39", 12},
      // Between the numbers read, each must end in white space (or a NUL, or the line's end);
      // one running into the next makes the line malformed.
      {"0 0 0 1.5.5 0 0 1 0", -1},
      {"1-2 3 4 5 6 7 8 9", -1},
      {"1 2 3 4 5 6 7 8+9", -1},
      {"1 2 3 4 5 6 7 8 9-1 1 1", -1},
      {nine + " 10 11x 12", -1},
      {nine + " 10x 11 12", -1},
      {"1,2 3 4 5 6 7 8 9", -1},
      {nine + "\v10\f11\t12", 12},
      {nine + std::string(1, '\0') + "garbage", 9},
      // ... but after the twelfth, and after the ninth when no tenth number follows, anything.
      {nine + " 10 11 12.5.5", 12},
      {nine + " 10 11 12-1", 12},
      {nine + "x", 9},
      {nine + "e", 8},  // "9e" is no number: an exponent marker without digits
      {nine + ",10,11,12", 9},
      // Underflow is accepted.
      {"1e-50 2 3 4 5 6 7 8 9", 9},
      {"1e-40 2 3 4 5 6 7 8 9", 9},
      {"1e-99999 2 3 4 5 6 7 8 9", 9},
  };
  for (const Case& c : cases) {
    float values[12];
    EXPECT_EQ(parse_triangle_line(c.line.data(), c.line.data() + c.line.size(), values), c.count)
        << '"' << c.line << '"';
    // Read in two parts, cut at every position, as a long line is read: the same count and
    // values.
    for (size_t cut = 0; cut <= c.line.size(); ++cut) {
      LineNumbers parts;
      const std::string first = c.line.substr(0, cut);
      const char* keep = scan_line_numbers<false>(parts, first.data(), first.data() + cut);
      const std::string rest = first.substr(keep - first.data()) + c.line.substr(cut);
      if (!parts.done) scan_line_numbers<true>(parts, rest.data(), rest.data() + rest.size());
      EXPECT_EQ(parts.result(), c.count) << '"' << c.line << "\" cut at " << cut;
      for (int i = 0; i < std::min(parts.count, std::max(c.count, 0)); ++i) {
        EXPECT_EQ(parts.values[i], values[i]) << '"' << c.line << "\" cut at " << cut;
      }
    }
  }
}

TEST(ParseTriangleLine, ReadsEachNumberAsTheNearestFloat) {
  struct Case {
    std::string line;
    std::vector<float> values;
  };
  const std::string third = "0.33333333333333333333333333333333333333333333";
  const Case cases[] = {
      {"0.1 -2.5 +3 .5 5. 1.5e1 -2E-1 1e+2 7 8 9 10",
       {0.1f, -2.5f, 3.0f, 0.5f, 5.0f, 15.0f, -0.2f, 100.0f, 7, 8, 9, 10}},
      {"1 -2 +3 1.5 .5 6e1 -7 8 9", {1, -2, 3, 1.5f, 0.5f, 60, -7, 8, 9}},
      {"-0 0 0 1 0 0 0 1 0", {-0.0f, 0, 0, 1, 0, 0, 0, 1, 0}},
      {"1e-50 1e-40 0 1 0 0 0 1 0", {0.0f, 1e-40f, 0, 1, 0, 0, 0, 1, 0}},
      {"16777217 0 0 1 0 0 0 1 0", {16777216.0f, 0, 0, 1, 0, 0, 0, 1, 0}},
      {third + " " + third + " " + third + " " + third + " " + third + " " + third + " " + third +
           " " + third + " " + third,
       std::vector<float>(9, 1.0f / 3.0f)},
  };
  for (const Case& c : cases) {
    float values[12] = {};
    int count = parse_triangle_line(c.line.data(), c.line.data() + c.line.size(), values);
    ASSERT_EQ(count, static_cast<int>(c.values.size())) << c.line;
    for (size_t i = 0; i < c.values.size(); ++i) {
      EXPECT_EQ(values[i], c.values[i]) << c.line << " number " << i;
      EXPECT_EQ(std::signbit(values[i]), std::signbit(c.values[i])) << c.line << " number " << i;
    }
  }
}

TEST(ReadTriangles, DotsAndLineNumbers) {
  struct Case {
    const char* what;
    std::string text;
    std::string console;
    size_t triangles;
  };
  const std::string long_line = std::string(200, ' ') + kRed + std::string(300, ' ') + "\n";
  const std::string bad_first = "Reading input file\nError in input file, line #1\n";
  const Case cases[] = {
      {"empty file", "", "Reading input file\n\n", 0},
      {"one line", kWhite + "\n", "Reading input file\n\n", 1},
      {"no line end at the end", kWhite + "\n" + kRed, "Reading input file\n\n", 2},
      {"CRLF line ends", kWhite + "\r\n" + kRed + "\r\n", "Reading input file\n\n", 2},
      {"CR line ends", kWhite + "\r" + kRed + "\r" + kWhite, "Reading input file\n\n", 3},
      {"mixed line ends", kWhite + "\r" + kRed + "\n" + kWhite + "\r\n" + kRed + "\r",
       "Reading input file\n\n", 4},
      {"a bad line after CR line ends", repeated(kWhite + "\r", 150) + "1 2\r" + kWhite,
       "Reading input file\n.Error in input file, line #151\n", 150},
      {"CR CR is an empty line", kWhite + "\r\r" + kWhite + "\r",
       "Reading input file\nError in input file, line #2\n", 1},
      {"LF CR is an empty line", kWhite + "\n\r" + kWhite + "\n",
       "Reading input file\nError in input file, line #2\n", 1},
      {"a byte order mark", "\xEF\xBB\xBF" + kWhite + "\n" + kWhite + "\n",
       "Reading input file\n\n", 2},
      {"a byte order mark not at the start", kWhite + "\n\xEF\xBB\xBF" + kWhite + "\n",
       "Reading input file\nError in input file, line #2\n", 1},
      {"half a byte order mark", "\xEF\xBB" + kWhite + "\n", bad_first, 0},
      {"numbers that run together", kWhite + "\n0 0 0 1.5.5 0 0 1 0\n",
       "Reading input file\nError in input file, line #2\n", 1},
      {"99 lines", repeated(kWhite + "\n", 99), "Reading input file\n\n", 99},
      {"100 lines", repeated(kWhite + "\n", 100), "Reading input file\n.\n", 100},
      {"250 lines", repeated(kWhite + "\n", 250), "Reading input file\n..\n", 250},
      {"degenerate lines count", repeated(kDegenerate + "\n" + kWhite + "\n", 50),
       "Reading input file\n.\n", 50},
      {"250 lines, then a bad one", repeated(kWhite + "\n", 250) + "1 2 3\n" + kWhite + "\n",
       "Reading input file\n..Error in input file, line #251\n", 250},
      {"bad first line", "1 2 3 4 5 6 7 8 9 10\n", bad_first, 0},
      {"11 numbers", kWhite + " 1 1\n", bad_first, 0},
      {"degenerate, then bad", kDegenerate + "\n" + kDegenerate + "\n\n",
       "Reading input file\nError in input file, line #3\n", 0},
      {"an extra empty line at the end", kWhite + "\n" + kWhite + "\n\n",
       "Reading input file\nError in input file, line #3\n", 2},
      {"an extra CRLF at the end", kWhite + "\r\n\r\n",
       "Reading input file\nError in input file, line #2\n", 1},
      {"an empty line first", "\n" + kWhite + "\n", bad_first, 0},
      {"a white-space line", kWhite + "\n \t \n" + kWhite + "\n",
       "Reading input file\nError in input file, line #2\n", 1},
      {"an overflowing number", kWhite + "\n0 0 0 1 0 0 0 1 0 1e39 0 0\n",
       "Reading input file\nError in input file, line #2\n", 1},
      {"an underflowing number", "0 0 0 1 0 0 0 1 0 1e-60 0 0\n", "Reading input file\n\n", 1},
      {"a word after nine numbers", kWhite + " white\n", "Reading input file\n\n", 1},
      {"an unfinished exponent after nine numbers", kWhite + " 2e+\n", "Reading input file\n\n", 1},
      {"an unfinished exponent in the color", kWhite + " 1 0 2e\n", bad_first, 0},
      {"hex", "0x0 0 0 1 0 0 0 1 0\n", bad_first, 0},
      // A line far longer than 127 characters counts as one line.
      {"a long line", long_line + kWhite + "\n", "Reading input file\n\n", 2},
      {"a long line, then a bad one", long_line + "1\n",
       "Reading input file\nError in input file, line #2\n", 1},
      {"a long line without a line end", long_line.substr(0, long_line.size() - 1),
       "Reading input file\n\n", 1},
      // Longer than any block that the reader takes at once.
      {"a 3 MB line", std::string(3 << 20, ' ') + kWhite + "\n" + kWhite + "\n",
       "Reading input file\n\n", 2},
      {"a 3 MB line between two 1 MB lines",
       std::string(1 << 20, ' ') + kWhite + "\n" + std::string(3 << 20, ' ') + kWhite + "\n" +
           std::string(1 << 20, ' ') + kRed + "\n",
       "Reading input file\n\n", 3},
      // Many blocks, the bad line in a later one.
      {"200,000 lines, then a bad one", repeated(kWhite + "\n", 200000) + "1 2 3\n" + kWhite + "\n",
       "Reading input file\n" + std::string(2000, '.') + "Error in input file, line #200001\n",
       200000},
      {"200,000 lines", repeated(kRed + "\n" + kWhite + "\n", 100000),
       "Reading input file\n" + std::string(2000, '.') + "\n", 200000},
  };
  for (const Case& c : cases) {
    Reading r = read_text(c.text);
    EXPECT_EQ(r.console, c.console) << c.what;
    EXPECT_EQ(r.triangles, c.triangles) << c.what;
  }
}

TEST(ReadTriangles, LineNumbersGoPastSixteenBits) {
  std::string text;
  for (int i = 0; i < 70000; ++i) text += distinct_line(i % 1000);
  text += "bad\n";
  Reading r = read_text(text);
  EXPECT_TRUE(r.failed);
  EXPECT_EQ(r.console,
            "Reading input file\n" + std::string(700, '.') + "Error in input file, line #70001\n");
  EXPECT_EQ(r.triangles, 70000u);
}

TEST(ReadTriangles, NineNumbersAreWhiteAndTwelveCarryTheirColor) {
  Reading r = read_text(kWhite + "\n" + "0 0 0 1 0 0 0 1 0 0.25 -3 1e30\n" + kWhite + " seven\n" +
                        "0 0 0 1 0 0 0 1 0 1 1 1 0.5\n");
  ASSERT_FALSE(r.failed) << r.console;
  ASSERT_EQ(r.colors.size(), 2u);
  EXPECT_EQ(r.colors[0].x, 1.0f);
  EXPECT_EQ(r.colors[0].y, 1.0f);
  EXPECT_EQ(r.colors[0].z, 1.0f);
  // No range check on colors.
  EXPECT_EQ(r.colors[1].x, 0.25f);
  EXPECT_EQ(r.colors[1].y, -3.0f);
  EXPECT_EQ(r.colors[1].z, 1e30f);
}

TEST(ReadTriangles, FullPrecisionLongLinesAreReadWhole) {
  // Every number with 40 digits: a line of about 500 characters, read as one triangle whose
  // numbers are the floats nearest to them.
  const std::string x = "0.1000000000000000000000000000000000000001";
  const std::string y = "0.2000000000000000000000000000000000000001";
  const std::string line =
      x + " 0 0 " + y + " 0 0 " + x + " " + y + " 0 " + x + " " + y + " " + x + "\n";
  ASSERT_GT(line.size(), 127u);
  Reading r = read_text(line + line);
  ASSERT_FALSE(r.failed) << r.console;
  EXPECT_EQ(r.triangles, 2u);
  ASSERT_EQ(r.vertices.size(), 3u);
  EXPECT_EQ(r.vertices[0].x, 0.1f);
  EXPECT_EQ(r.vertices[1].x, 0.2f);
  EXPECT_EQ(r.vertices[2].y, 0.2f);
  ASSERT_EQ(r.colors.size(), 1u);
  EXPECT_EQ(r.colors[0].x, 0.1f);
  EXPECT_EQ(r.colors[0].z, 0.1f);
}

TEST(ReadTriangles, ALongLineKeepsOnlyWhatCountsAndEndsWhereItsTextDecides) {
  // Lines of megabytes: their tails after the twelfth number, or after the ninth and a word,
  // pass by as they are read; a line already malformed fails with its number, whatever follows.
  const std::string tail(3 << 20, 'x');
  struct Case {
    const char* what;
    std::string text;
    std::string console;
    size_t triangles;
  };
  const Case cases[] = {
      {"a tail after twelve numbers", kWhite + "\n" + kRed + " " + tail + "\n" + kWhite + "\n",
       "Reading input file\n\n", 3},
      {"a tail after nine numbers and a word", kWhite + " w" + tail + "\r\n" + kRed,
       "Reading input file\n\n", 2},
      {"a tail of NULs", kWhite + std::string(3 << 20, '\0') + "\n" + kWhite,
       "Reading input file\n\n", 2},
      {"a tail after three numbers", kWhite + "\n1 2 3 " + tail + "\n",
       "Reading input file\nError in input file, line #2\n", 1},
      {"numbers running together before a tail", "0 0 0 1.5.5 " + tail,
       "Reading input file\nError in input file, line #1\n", 0},
      {"NULs alone", std::string(3 << 20, '\0'),
       "Reading input file\nError in input file, line #1\n", 0},
      {"white space, then the numbers",
       std::string(3 << 20, ' ') + kRed + std::string(1 << 20, '\t'), "Reading input file\n\n", 1},
  };
  for (const Case& c : cases) {
    Reading r = read_text(c.text);
    EXPECT_EQ(r.console, c.console) << c.what;
    EXPECT_EQ(r.triangles, c.triangles) << c.what;
  }
}

TEST(ReadTriangles, ALongLineReadsTheSameWhereverItsBlocksEnd) {
  // White space first, so that the rest of the line reaches a block's end at each of its
  // characters in turn: every number, separator and line end is cut once.
  const std::string rest = "0.25 1e1 -3 1 0 0 0 1 0 0.5 0.75 1\r\n";
  const std::string joined = "0.25 1e1 -3 1 0 0 0 1 0-1 1 1\r\n";  // ninth runs into a tenth
  for (size_t lead = (128 << 10) - rest.size() - 2; lead <= (128 << 10) + 1; ++lead) {
    Reading r = read_text(std::string(lead, ' ') + rest + kWhite + "\n");
    ASSERT_FALSE(r.failed) << lead << ": " << r.console;
    EXPECT_EQ(r.triangles, 2u) << lead;
    ASSERT_EQ(r.vertices.size(), 4u) << lead;
    EXPECT_EQ(r.vertices[0].x, 0.25f) << lead;
    EXPECT_EQ(r.vertices[0].y, 10.0f) << lead;
    EXPECT_EQ(r.vertices[0].z, -3.0f) << lead;
    ASSERT_EQ(r.colors.size(), 2u) << lead;
    EXPECT_EQ(r.colors[0].y, 0.75f) << lead;
    Reading bad = read_text(std::string(lead, ' ') + joined + kWhite + "\n");
    EXPECT_EQ(bad.console, "Reading input file\nError in input file, line #1\n") << lead;
  }
}

TEST(ReadTriangles, SharedParsingReadsWhatOneThreadReadsWhereverBlocksAndSlicesEnd) {
  // Small blocks of every size from a few bytes to a few lines: each line end (LF, CR, the two
  // halves of a CRLF), each number and each failure falls at a block's end and at a slice's cut
  // in turn, on 1 to 8 threads. Lines of various lengths, distinct vertices and colors, so that
  // any line taken in twice, lost or out of order changes the tables.
  auto lines = [](int from, int count, const std::string& end) {
    std::string text;
    for (int i = from; i < from + count; ++i) {
      std::string line = distinct_line(i);
      line.pop_back();
      if (i % 3 == 0) line += " 0." + std::to_string(i) + " 1 0.5";
      if (i % 4 == 1) line = std::string(static_cast<size_t>(i % 9), ' ') + line;
      text += line + end;
    }
    return text;
  };
  const std::string slice_long = "  " + std::string(700, ' ') + kRed + "\n";
  struct Case {
    const char* what;
    std::string text;
  };
  const Case cases[] = {
      {"LF", lines(0, 40, "\n")},
      {"CRLF", lines(0, 40, "\r\n")},
      {"CR", lines(0, 40, "\r")},
      {"mixed line ends, no end at the end",
       lines(0, 10, "\r\n") + lines(10, 10, "\r") + lines(20, 10, "\n") + kWhite},
      {"a CR at the end", lines(0, 30, "\r\n") + kRed + "\r"},
      {"a malformed line after good ones, then another",
       lines(0, 25, "\r\n") + "1 2 3\r\n" + lines(25, 10, "\r\n") + "4 5\r\n"},
      {"numbers running together late", lines(0, 30, "\n") + "0 0 0 1.5.5 0 0 1 0\n"},
      {"an empty line between CR and LF", lines(0, 20, "\r") + "\n" + lines(20, 5, "\r")},
      {"an empty CRLF line at the end", lines(0, 30, "\r\n") + "\r\n"},
      {"an overflow late", lines(0, 30, "\n") + kWhite + " 1e39 0 0\n" + lines(30, 3, "\n")},
      {"a byte order mark", "\xEF\xBB\xBF" + lines(0, 30, "\r\n")},
      {"lines longer than a slice or half a block",
       lines(0, 8, "\n") + slice_long + lines(8, 8, "\r\n") + std::string(3000, '\t') + kWhite +
           "\r\n" + lines(16, 8, "\r")},
      {"a long line that fails", lines(0, 12, "\n") + "1 2 3 " + std::string(4000, ' ') + "\n"},
      {"a long ignored tail",
       lines(0, 12, "\r") + kRed + " " + std::string(5000, 'x') + "\r" + lines(12, 12, "\r")},
      {"250 lines and a bad one: the dots", repeated(kWhite + "\r\n", 250) + "1\r\n" + kRed},
  };
  std::vector<std::unique_ptr<Executor>> executors;
  for (unsigned t = 1; t <= 8; ++t) executors.push_back(std::make_unique<Executor>(t));
  TempDir dir;
  for (const Case& c : cases) {
    const std::string path = dir.write("in.txt", c.text);
    const Reading one = read_path(path);
    for (size_t slice_bytes = 2; slice_bytes <= 120; ++slice_bytes) {
      for (size_t slices : {2, 3, 5}) {
        Executor& executor = *executors[(slice_bytes + slices) % executors.size()];
        // With and without the lookups beside the intake.
        for (bool look_up : {false, true}) {
          ASSERT_TRUE(same_reading(read_path(path, executor, {slices, slice_bytes, look_up}), one))
              << c.what << ": slices " << slices << " of " << slice_bytes << " bytes on "
              << executor.threads() << " threads, looked up " << look_up;
        }
      }
    }
  }
}

/// Reads `path` on one thread and shared in slices of many sizes, on 1 to 8 threads, and
/// expects the same reading each time; returns the one-thread reading.
Reading expect_same_reading_shared(const std::string& path, const std::string& what,
                                   TableLimits limits = {}) {
  static std::vector<std::unique_ptr<Executor>> executors;
  if (executors.empty()) {
    for (unsigned t = 1; t <= 8; ++t) executors.push_back(std::make_unique<Executor>(t));
  }
  const Reading one = read_path(path, limits);
  for (size_t slice_bytes : {20, 40, 60, 100, 150, 400}) {
    for (size_t slices : {2, 3, 5}) {
      Executor& executor = *executors[(slice_bytes + slices) % executors.size()];
      EXPECT_TRUE(same_reading(read_path(path, executor, {slices, slice_bytes, true}, limits), one))
          << what << ": slices " << slices << " of " << slice_bytes << " bytes on "
          << executor.threads() << " threads";
    }
  }
  return one;
}

TEST(ReadTriangles, SharedIntakeNumbersVerticesAndColorsAsOneThread) {
  // Lines of some 20 to 40 bytes: a slice holds one to twenty lines and a block a few slices,
  // so that a vertex or a color comes again within a slice, in the next slice, in the next
  // block (looked up while the block before is still being taken in) and later.
  auto strip = [](int from, int count) {
    std::string text;
    for (int i = from; i < from + count; ++i) {
      const std::string x = std::to_string(i), x1 = std::to_string(i + 1);
      text += x + " 0 0 " + x1 + " 0 0 " + x + " 1 0 " + std::to_string(i % 3) + " 1 0\n";
      text += x1 + " 0 0 " + x1 + " 1 0 " + x + " 1 0\n";
    }
    return text;
  };
  struct Case {
    const char* what;
    std::string text;
  };
  const Case cases[] = {
      {"a strip", strip(0, 60)},
      {"the strip again, far behind", strip(0, 30) + strip(100, 40) + strip(0, 30)},
      {"signed zeros, -0 first",
       "-0 0 0 1 0 0 0 1 0 -0 0 1\n" + strip(5, 20) + "0 0 0 0 1 0 1 0 0 0 0 1\n"},
      {"signed zeros, +0 first",
       "0 0 0 1 0 0 0 1 0 0 0 1\n" + strip(5, 20) + "-0 -0 0 0 1 -0 1 0 -0 -0 0 1\n"},
      {"degenerate lines between, their corners and colors nowhere else",
       strip(0, 10) + "7 7 7 7 7 7 8 8 8 0.25 0.5 0.75\n" + strip(10, 10) +
           "9 9 9 10 10 10 11 11 11 0.5 0.5 0.5\n" + strip(20, 10) + "4 0 0 4 0 0 4 0 0\n" +
           "5 5 5 6 6 6 7 7 7 0.5 0.5 0.5\n"},
      {"a fault after new vertices",
       strip(0, 20) + "50 50 50 51 50 50 50 51 50\n1 2 3\n" + strip(20, 5)},
      {"a fault after lines that only repeat", strip(0, 20) + strip(0, 20) + "1 2 3 4\n"},
  };
  TempDir dir;
  std::vector<Reading> readings;
  for (const Case& c : cases) {
    readings.push_back(expect_same_reading_shared(dir.write("in.txt", c.text), c.what));
  }
  // What one thread takes in, numbered by first appearance: the strip's vertices (0,0,0),
  // (1,0,0), (0,1,0), (1,1,0), (2,0,0), ...; the first value of a zero kept.
  const Reading& s = readings[0];
  ASSERT_EQ(s.triangle_list.size(), 120u);
  EXPECT_EQ(s.vertices.size(), 122u);
  EXPECT_EQ(std::vector<uint32_t>(s.triangle_list[2].vertex, s.triangle_list[2].vertex + 3),
            (std::vector<uint32_t>{1, 4, 3}));
  EXPECT_EQ(std::vector<uint32_t>(s.triangle_list[3].vertex, s.triangle_list[3].vertex + 3),
            (std::vector<uint32_t>{4, 5, 3}));
  EXPECT_EQ(s.colors.size(), 4u);  // (0,1,0), white, (1,1,0), (2,1,0)
  EXPECT_EQ(s.triangle_list[4].color, 3u);
  EXPECT_EQ(s.triangle_list[6].color, 0u);
  ASSERT_EQ(readings[1].triangle_list.size(), 200u);
  EXPECT_EQ(readings[1].vertices.size(), 144u);
  EXPECT_EQ(std::vector<uint32_t>(readings[1].triangle_list[142].vertex,
                                  readings[1].triangle_list[142].vertex + 3),
            (std::vector<uint32_t>{1, 4, 3}));
  EXPECT_TRUE(std::signbit(readings[2].vertices[0].x));
  EXPECT_TRUE(std::signbit(readings[2].colors[0].x));
  EXPECT_EQ(readings[2].triangle_list.back().vertex[0], 0u);
  EXPECT_FALSE(std::signbit(readings[3].vertices[0].x));
  EXPECT_EQ(readings[3].triangle_list.back().vertex[0], 0u);
  EXPECT_EQ(readings[4].triangle_list.size(), 60u);
  EXPECT_EQ(readings[4].vertices.size(), 62u);
  EXPECT_EQ(readings[4].colors.size(), 4u);
  EXPECT_EQ(readings[5].failure, "Error in input file, line #42\n");
  EXPECT_EQ(readings[5].vertices.size(), 45u);
  EXPECT_EQ(readings[6].failure, "Error in input file, line #81\n");
}

TEST(ReadTriangles, SharedIntakeOfBlocksWithManyNewValues) {
  // Blocks of 16 to 64 KiB holding thousands of new corners and colors each, more than their
  // first occurrences have room for at first: every line has a color of its own, and every
  // fifth line repeats corners of lines some hundreds back (in another slice or block), with
  // the signs of its zeros flipped.
  std::string text;
  for (int i = 0; i < 6000; ++i) {
    const int j = i % 5 == 4 ? i - 300 - i % 700 : i;
    const std::string x = std::to_string(std::max(j, 0)), x1 = std::to_string(std::max(j, 0) + 1);
    const std::string zero = i % 5 == 4 ? "-0" : "0";
    text += x + " " + zero + " 0 " + x1 + " 0 " + zero + " " + x + " 1 " + zero + " 0 " +
            std::to_string(i) + " 1\n";
    if (i == 5900) text += "1 1 1 2 2 2 3 3 3\n";  // degenerate
  }
  TempDir dir;
  const std::string path = dir.write("in.txt", text);
  const std::string bad = dir.write("bad.txt", text + "1 2\n" + text);
  for (const std::string& input : {path, bad}) {
    const Reading one = read_path(input);
    for (unsigned threads : {1u, 3u, 8u}) {
      Executor executor(threads);
      for (size_t slice_bytes : {4096, 16384}) {
        for (size_t slices : {2, 4, 16}) {
          EXPECT_TRUE(same_reading(read_path(input, executor, {slices, slice_bytes, true}), one))
              << input << ": " << slices << " slices of " << slice_bytes << " bytes on " << threads
              << " threads";
        }
      }
    }
  }
  const Reading one = read_path(path);
  EXPECT_EQ(one.triangles, 6000u);
  EXPECT_EQ(one.colors.size(), 6000u);
  EXPECT_EQ(read_path(bad).failure, "Error in input file, line #6002\n");
}

TEST(ReadTriangles, SharedIntakeReachesTheTableLimitsWhereOneThreadDoes) {
  std::string text;
  for (int i = 0; i < 40; ++i) {
    text += std::to_string(i) + " 0 0 " + std::to_string(i + 1) + " 0 0 " + std::to_string(i) +
            " 1 0 0 0 " + std::to_string(i / 3) + "\n";
  }
  TempDir dir;
  const std::string path = dir.write("in.txt", text);
  const TableLimits limits[] = {{1, kMaxColors},   {4, kMaxColors},   {41, kMaxColors},
                                {kMaxVertices, 1}, {kMaxVertices, 5}, {60, 10}};
  for (const TableLimits& limit : limits) {
    const std::string what = std::to_string(limit.vertices) + " " + std::to_string(limit.colors);
    const Reading one = expect_same_reading_shared(path, what, limit);
    EXPECT_TRUE(one.failed) << what;
  }
  EXPECT_EQ(read_path(path, {41, kMaxColors}).failure,
            "\nToo many vertices (at most 4294967295).\n");
  EXPECT_EQ(read_path(path, {kMaxVertices, 5}).failure,
            "\nToo many colors (at most 4294967295).\n");
}

TEST(ReadTriangles, SharedParsingOfALargeInputOnEveryThreadCount) {
  // The blocks and slices that a run chooses: a few megabytes with lines of every length,
  // among them one longer than half a block, one longer than a slice, and CRLF ends; read whole
  // and with a malformed line in a later block than good ones.
  std::string text;
  for (int i = 0; i < 110000; ++i) {
    std::string line = distinct_line(i % 20000);
    line.pop_back();
    if (i % 5 == 0) line += " 0." + std::to_string(i % 997) + " 0.5 1";
    text += std::string(static_cast<size_t>(i % 7 == 0 ? i % 40 : 0), ' ') + line +
            (i % 3 == 0 ? "\r\n" : "\n");
    if (i == 20000) text += std::string(600 << 10, ' ') + kRed + "\r\n";
    if (i == 30000) text += std::string(100 << 10, ' ') + kWhite + "\r";
  }
  ASSERT_GE(text.size(), static_cast<size_t>(kLeastSharedInputBytes));
  TempDir dir;
  const std::string whole = dir.write("whole.txt", text);
  const std::string bad = dir.write("bad.txt", text + "1 2 3\n" + text + "\n");
  for (const std::string& path : {whole, bad}) {
    const Reading one = read_path(path);
    for (unsigned threads = 1; threads <= 8; ++threads) {
      Executor executor(threads);
      EXPECT_TRUE(same_reading(read_path(path, executor), one))
          << path << " on " << threads << " threads";
      EXPECT_TRUE(same_reading(read_path(path, executor, {.look_up = true}), one))
          << path << " on " << threads << " threads, looked up";
    }
  }
}

TEST(ReadTriangles, AnEndlessLineFailsAtOnce) {
  // /dev/zero never ends: its first line is malformed from its first byte.
  EXPECT_EQ(read_path("/dev/zero").failure, "Error in input file, line #1\n");
}

TEST(ReadTriangles, AnEndlessLineFailsAtOnceWhenShared) {
  // A device's size is not known: it is read in the large blocks of the shared parsing.
  for (unsigned threads : {2, 8}) {
    Executor executor(threads);
    Reading r = read_path("/dev/zero", executor);
    EXPECT_EQ(r.console, "Reading input file\nError in input file, line #1\n") << threads;
  }
}

}  // namespace
