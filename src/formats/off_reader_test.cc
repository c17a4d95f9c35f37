#include "formats/off_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/reader_expectations.h"
#include "formats/reader_test_support.h"
#include "parallel/executor.h"

namespace {

ReadOutcome off(const std::string& bytes) { return read_with(read_off, bytes); }

TEST(ReadOff, HeadersCommentsAndPolygons) {
  const std::vector<Triangle12> square = {tri({0, 0, 0, 1, 0, 0, 1, 1, 0}),
                                          tri({0, 0, 0, 1, 1, 0, 0, 1, 0})};
  const std::string body = "0 0 0\n1 0 0\n1 1 0\n0 1 0\n4 0 1 2 3\n";
  const TextAndTriangles cases[] = {
      {"OFF\n4 1 0\n" + body, square},
      // Counts on the keyword's line, comments, blank lines and CRLF line ends.
      {"# a square\nOFF 4 1 4\n\n" + std::string("0 0 0 # first\r\n1 0 0\r\n\r\n1 1 0\n0 1 0\n") +
           "# the face\n4  0 1\t2 3\n",
       square},
      // NOFF: a normal after each vertex.
      {"NOFF\n3 1 0\n0 0 0 0 0 1\n1 0 0 0 0 1\n0 1 0 0 0 1\n3 0 1 2\n",
       {tri({0, 0, 0, 1, 0, 0, 0, 1, 0})}},
      // A face of two corners or none gives no triangle.
      {"OFF\n4 3 0\n" + body.substr(0, 24) + "2 0 1\n0\n3 3 2 1\n",
       {tri({0, 1, 0, 1, 1, 0, 1, 0, 0})}},
      {"OFF\n0 0 0\n", {}},
  };
  expect_triangles(off, cases);
}

TEST(ReadOff, ColorsOnTheScaleTheirNotationGives) {
  const float third = static_cast<float>(85.0L / 255.0L);
  const TextAndColor cases[] = {
      // Face colors: integers are bytes, a point or an exponent makes them fractions; alpha
      // is ignored.
      {"OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2 255 85 0 128\n", {1.0f, third, 0.0f}},
      {"OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2 0.5 1 0\n", {0.5f, 1.0f, 0.0f}},
      {"OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2 1 25e-2 2\n", {1.0f, 0.25f, 1.0f}},
      // A colormap index alone is no color.
      {"OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2 7\n", {1.0f, 1.0f, 1.0f}},
      // COFF: the mean of the corners' colors, unless the face has its own.
      {"COFF\n3 1 0\n0 0 0 255 0 0 255\n1 0 0 0 255 0 255\n0 1 0 0 0 255 255\n3 0 1 2\n",
       {mean3(1, 0, 0), mean3(0, 1, 0), mean3(0, 0, 1)}},
      {"COFF\n3 1 0\n0 0 0 .5 0 0 1\n1 0 0 .25 0 0 1\n0 1 0 1.0 0 0 1\n3 0 1 2\n",
       {mean3(0.5f, 0.25f, 1), 0.0f, 0.0f}},
      // Each vertex color on its own scale.
      {"COFF\n3 1 0\n0 0 0 .5 0 0 1\n1 0 0 .25 0 0 1\n0 1 0 51 0 0 1\n3 0 1 2\n",
       {mean3(0.5f, 0.25f, 0.2f), 0.0f, 0.0f}},
      {"COFF\n3 1 0\n0 0 0 255 0 0 255\n1 0 0 0 255 0 255\n0 1 0 0 0 255 255\n3 0 1 2 0 0 0\n",
       {0.0f, 0.0f, 0.0f}},
  };
  expect_colors(off, cases);
}

TEST(ReadOff, FaultsAreErrorsWithTheirReasonWhateverTheLineEnds) {
  const std::string triangle = "0 0 0\n1 0 0\n0 1 0\n";
  const std::string huge = "99999999999999999999999";
  const TextAndError cases[] = {
      {"", "OFF file is empty"},
      {"# nothing\n\n", "OFF file is empty"},
      {"PLY\n3 1 0\n", "not an OFF file: it does not start with OFF, COFF or NOFF"},
      {"4OFF\n3 1 0\n", "not an OFF file: it does not start with OFF, COFF or NOFF"},
      {"OFF\n", "OFF file has no counts line"},
      {"OFF\nthree 1 0\n", "OFF counts line does not start with the vertex and face counts"},
      {"OFF\n3\n", "OFF counts line does not start with the vertex and face counts"},
      // Counts larger than the file: refused before the vertex table is allocated.
      {"OFF\n2000000000 1 0\n" + triangle,
       "OFF header claims 2000000000 vertices and 1 faces, more than the file holds"},
      {"OFF\n3 100 0\n" + triangle + "3 0 1 2\n",
       "OFF header claims 3 vertices and 100 faces, more than the file holds"},
      {"OFF\n3 1 0\n0 0 0\n1 0\n0 1 0\n3 0 1 2\n",
       "vertex 1 (line 4): 3 numbers expected, 2 found"},
      {"COFF\n3 1 0\n0 0 0 1 1 1\n1 0 0\n0 1 0\n3 0 1 2\n",
       "vertex 1 (line 4): 6 numbers expected, 3 found"},
      {"OFF\n3 1 0\n0 0 1e40\n1 0 0\n0 1 0\n3 0 1 2\n", "vertex 0: number too large for a float"},
      {"OFF\n3 2 0\n" + triangle + "3 0 1 2\n3 0 1 3\n", "face 1 (line 7) names vertex 3 of 3"},
      {"OFF\n3 1 0\n" + triangle + "3 0 -2 1\n", "face 0 (line 6) names vertex -2 of 3"},
      {"OFF\n3 1 0\n" + triangle + "4 0 1 2\n",
       "face 0 (line 6): 4 vertex indices expected, 3 found"},
      {"OFF\n3 1 0\n" + triangle + "x 0 1 2\n", "face 0 (line 6): no corner count"},
      {"OFF\n3 2 0\n" + triangle + "3 0 1 2\n", "face 1: the file ends here"},
      {"OFF\n3 1 0\n0 0 0\n1 0 0\n# padding\n", "vertex 2: the file ends here"},
      // Numbers end at a blank, and indices are integers.
      {"OFF\n3 1 0\n0 0 0\n1.5.5 0 0\n0 1 0\n3 0 1 2\n",
       "vertex 1 (line 4): \"1.5.5\" is not a number"},
      {"OFF\n3 1 0\n0 0 0\n1 0-2\n0 1 0\n3 0 1 2\n", "vertex 1 (line 4): \"0-2\" is not a number"},
      {"OFF\n3 1 0\n" + triangle + "3 0 1 2.5\n", "face 0 (line 6): \"2.5\" is not a vertex index"},
      {"OFF\n3 1 0\n" + triangle + "3 0 1-2\n", "face 0 (line 6): \"1-2\" is not a vertex index"},
      {"OFF\n3 1 0\n" + triangle + "3 0 1 2 1.5.5 0 0\n",
       "face 0 (line 6): \"1.5.5\" is not a number"},
      {"OFF\n3 1 0\n" + triangle + "3.0 0 1 2\n", "face 0 (line 6): no corner count"},
      // Counts and indices too large to hold are named as written.
      {"OFF\n" + huge + " 1 0\n" + triangle,
       "OFF header claims " + huge + " vertices and 1 faces, more than the file holds"},
      {"OFF\n3 1 0\n" + triangle + huge + " 0 1 2\n",
       "face 0 (line 6): " + huge + " vertex indices expected, 3 found"},
      {"OFF\n3 1 0\n" + triangle + "3 0 1 " + huge + "\n",
       "face 0 (line 6) names vertex " + huge + " of 3"},
  };
  expect_errors_whatever_the_line_ends(off, cases);
}

TEST(ReadOff, TrianglesBeforeAFaultAreHandedOver) {
  ReadOutcome got = off("OFF\n3 3 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n3 2 1 0\n3 0 1 9\n");
  EXPECT_EQ(got.error, "face 2 (line 8) names vertex 9 of 3");
  EXPECT_EQ(got.triangles.size(), 2u);
}

/// The lines of a COFF file of `vertices` vertices and `faces` faces of 3, 4 and 5 corners;
/// vertex colors alternate between the two scales, every third face has a color of its own.
std::vector<std::string> numbered_off(int vertices, int faces) {
  std::vector<std::string> lines = {"COFF", "# a comment before the counts",
                                    std::to_string(vertices) + " " + std::to_string(faces) + " 0"};
  for (int v = 0; v < vertices; ++v) {
    const std::string color = v % 2 == 0 ? std::to_string(v % 256) + " 7 200 255"
                                         : "0." + std::to_string(v % 10) + " 1 0.5";
    lines.push_back(std::to_string(v) + ".5 -" + std::to_string(v % 9) + "e-2 " +
                    std::to_string(v * 7) + " " + color);
  }
  // Every third face has its own color.
  for (int f = 0; f < faces; ++f) {
    const std::string color = f % 3 == 0 ? " " + std::to_string(f % 256) + " 0 9" : "";
    lines.push_back(numbered_face(f, vertices) + color);
  }
  return lines;
}

TEST(ReadOff, LinesParsedInBlocksGiveWhatOnePassGives) {
  // 41 vertex and 50 face lines in blocks of 4 lines: each change lands in a later block, where
  // the blocks read before it must be handed over in order and the rest read as one pass would
  // (with the same line numbers in the messages).
  const std::vector<std::string> lines = numbered_off(41, 50);
  const int kFirstFace = 3 + 41;  // the line of face 0
  const LinesCase cases[] = {
      {"comments at line ends and CR LF",
       [&](std::vector<std::string>& l) {
         l[3 + 9] += " # the tenth vertex\r";
         l[kFirstFace + 30] += "\r";
       }},
      {"a comment line among the vertices",
       [](std::vector<std::string>& l) { l[3 + 21] = "# vertex 21 comes next\n" + l[3 + 21]; }},
      {"a face that names a vertex out of range",
       [&](std::vector<std::string>& l) { l[kFirstFace + 33] = "3 1 2 41"; }},
      {"a face short of its corners",
       [&](std::vector<std::string>& l) { l[kFirstFace + 18] = "4 1 2 3"; }},
  };
  expect_blocks_read_as_one_pass(read_off, read_off_with, lines, cases);
  expect_blocks_read_as_one_pass(read_off, read_off_with, lines,
                                 vertex_and_face_changes(3, kFirstFace));
  // The unchanged file gives its every face (as fans of 1, 2 and 3 triangles).
  EXPECT_EQ(off(joined_lines(lines)).triangles.size(), size_t{99});
}

TEST(ReadOff, LoneCrAndCrLfEndLinesAsLfDoes) {
  expect_cr_ends_read_as_lf(read_off, read_off_with, joined_lines(numbered_off(41, 50)));
}

}  // namespace
