/*
 * Exercises the PLY readers by building small files in memory, as text or byte by byte, and
 * comparing the triangles or the error text that come back. Single-pass tests go through ply() and
 * state the exact outcome. Block tests build a larger file, alter one record at a time, and take
 * the one-pass reading as the reference for read_ply_with, so a change to read_ply moves both
 * sides of those comparisons. The CutLines test checks the splitting of text into blocks on its
 * own. Comparisons of floats are exact throughout, so a change in rounding shows up as a failure.
 */
#include "formats/ply_reader.h"

#include <gtest/gtest.h>

#include <cmath>

#include "formats/reader_expectations.h"
#include "formats/reader_test_support.h"
#include "parallel/executor.h"

namespace {

// Reads in one pass and returns the fault as text in `error`, empty on success, so a test can
// compare messages with EXPECT_EQ rather than catch MeshFileError.
ReadOutcome ply(const std::string& bytes) { return read_with(read_ply, bytes); }

// Starts after the format line, so a test can put its own "ply", format and comment lines in
// front, and ends with end_header, so the four vertex lines and one face line must follow at once.
const char kQuadHeader[] =
    "element vertex 4\nproperty float x\nproperty float y\nproperty float z\n"
    "element face 1\nproperty list uchar int vertex_indices\nend_header\n";

// The face 0 1 2 3 must split into (0, 1, 2) and (0, 2, 3), in that order and each beginning at
// corner 0. The fourth vertex has x = 0.1 so that the two triangles cannot be mistaken for halves
// of a plain square.
TEST(ReadPly, AsciiQuadIsAFanFromItsFirstCorner) {
  // A header line of no known kind is passed over as a comment.
  ReadOutcome got = ply(std::string("ply\nformat ascii 1.0\ncomment made by hand\n") +
                        "Created by a writer that leaves out the word comment\n" + kQuadHeader +
                        "0 0 0\n1 0 0\n1 1 0\n0.1 1 0\n4 0 1 2 3\n");
  ASSERT_EQ(got.error, "");
  const std::vector<Triangle12> want = {tri({0, 0, 0, 1, 0, 0, 1, 1, 0}),
                                        tri({0, 0, 0, 1, 1, 0, 0.1f, 1, 0})};
  EXPECT_EQ(got.triangles, want);
}

TEST(ReadPly, BinaryBothByteOrdersOfEveryTypeGiveTheSameTriangle) {
  // One triangle with each coordinate stored as a different type; colors per vertex as uchar.
  for (bool big : {false, true}) {
    // The flag sets the byte order in which put() writes numbers, so it has to agree with the
    // format line written just below; the header itself is text and the same in both orders.
    Bytes b{"", big};
    b.text(std::string("ply\nformat ") + (big ? "binary_big_endian" : "binary_little_endian") +
           " 1.0\nelement vertex 3\nproperty double x\nproperty short y\nproperty int8 z\n"
           "property uchar red\nproperty uchar green\nproperty uchar blue\n"
           "property ushort unused\n"
           "element face 1\nproperty list uint uint16 vertex_index\nend_header\n");
    const double xs[3] = {0.1, 2.5, -3};
    const int16_t ys[3] = {-300, 0, 7};
    const int8_t zs[3] = {-1, 1, 2};
    const uint8_t colors[3][3] = {{255, 0, 51}, {255, 0, 102}, {255, 255, 0}};
    for (int v = 0; v < 3; ++v) {
      b.put(xs[v]).put(ys[v]).put(zs[v]).put(colors[v][0]).put(colors[v][1]).put(colors[v][2]);
      // The ushort property has no use in the mesh but takes two bytes in each record. If it were
      // not skipped, every vertex after the first would be read two bytes too early.
      b.put(uint16_t{9});
    }
    // The face lists its corners as 2, 0, 1, so the expected triangle starts at vertex 2 (-3, 7,
    // 2). A reader that ignored the indices and took the vertices in file order would fail.
    b.put(uint32_t{3}).put(uint16_t{2}).put(uint16_t{0}).put(uint16_t{1});
    ReadOutcome got = ply(b.data);
    ASSERT_EQ(got.error, "") << big;
    ASSERT_EQ(got.triangles.size(), 1u);
    // Divided in long double and rounded to float at the end, to match uchar colors that are read
    // as value / 255: 51 gives 0.2 and 102 gives 0.4.
    const float fifth = static_cast<float>(51.0L / 255.0L);
    const float two_fifths = static_cast<float>(102.0L / 255.0L);
    // A Triangle12 holds three corners of x, y, z and then one red, green, blue. Red is 1 because
    // all three vertices have 255; green and blue are means over the vertices.
    const Triangle12 want = {-3,   7, 2, 0.1f, -300,           -1,
                             2.5f, 0, 1, 1.0f, mean3(0, 0, 1), mean3(fifth, two_fifths, 0)};
    EXPECT_EQ(got.triangles[0], want) << big;
  }
}

TEST(ReadPly, ColorsComeFromTheFaceElseTheVerticesAndAreClamped) {
  const std::string vertices =
      "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
      "property float z\nproperty float red\nproperty float green\nproperty float blue\n";
  // Green is -1, 0 and 0.5, whose mean of about -0.17 is clamped to 0. Clamping each vertex first
  // would give about 0.17 instead, so the case fixes the order: mean, then clamp. Blue is 3 at
  // each vertex and ends as 1.
  const std::string points = "0 0 0 0.2 -1 3\n1 0 0 0.4 0 3\n0 1 0 0.6 0.5 3\n";
  struct Case {
    std::string face_header;
    std::string face;
    std::array<float, 3> color;
  };
  // All three cases share the colored vertices above, so the last two also show that a face's own
  // color replaces theirs. The last one declares the colors before the corner list, which makes
  // the reader follow the header's property order within a record.
  const Case cases[] = {
      // Vertex colors: their mean, clamped.
      {"element face 1\nproperty list uchar int vertex_indices\n",
       "3 0 1 2\n",
       {mean3(0.2f, 0.4f, 0.6f), 0.0f, 1.0f}},
      // Face colors as uchar bytes take precedence.
      {"element face 1\nproperty list uchar int vertex_indices\nproperty uchar red\n"
       "property uchar green\nproperty uchar blue\n",
       "3 0 1 2 0 255 51\n",
       {0.0f, 1.0f, 0.2f}},
      // Face colors as floats are taken as given.
      {"element face 1\nproperty float red\nproperty float green\nproperty float blue\n"
       "property list uchar int vertex_indices\n",
       "0.25 2 -1 3 0 1 2\n",
       {0.25f, 1.0f, 0.0f}},
  };
  for (const Case& c : cases) {
    ReadOutcome got = ply(vertices + c.face_header + "end_header\n" + points + c.face);
    ASSERT_EQ(got.error, "") << c.face;
    ASSERT_EQ(got.triangles.size(), 1u) << c.face;
    EXPECT_EQ(got.triangles[0][9], c.color[0]) << c.face;
    EXPECT_EQ(got.triangles[0][10], c.color[1]) << c.face;
    EXPECT_EQ(got.triangles[0][11], c.color[2]) << c.face;
  }
}

// Lists make records of one element differ in length: the two materials take 13 and 5 bytes, and
// vertex 1 takes 17 where its neighbours take 14. No single stride fits, so each list count has to
// be read to find the next record.
TEST(ReadPly, OtherElementsAndListsAreSkippedByTheirSizes) {
  Bytes b;
  b.text(
      "ply\nformat binary_little_endian 1.0\nelement material 2\nproperty list uchar float kd\n"
      "property int id\nelement vertex 3\nproperty list ushort uchar tags\nproperty float x\n"
      "property float y\nproperty float z\nelement face 2\nproperty list uchar int "
      "texcoord\nproperty list uchar int vertex_indices\nproperty short flags\n"
      "element edge 1\nproperty int a\nend_header\n");
  b.put(uint8_t{2}).put(1.0f).put(2.0f).put(int32_t{7});
  b.put(uint8_t{0}).put(int32_t{8});
  const float corners[3][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  for (int v = 0; v < 3; ++v) {
    // An empty list still stores its two count bytes. Both arms are spelled uint16_t because plain
    // 3 and 0 would make the conditional an int, which the braces refuse to narrow.
    b.put(uint16_t{v == 1 ? uint16_t{3} : uint16_t{0}});
    if (v == 1) b.put(uint8_t{1}).put(uint8_t{2}).put(uint8_t{3});
    b.put(corners[v][0]).put(corners[v][1]).put(corners[v][2]);
  }
  // A face with a texcoord list, then a face of two corners (no triangle).
  b.put(uint8_t{2}).put(int32_t{5}).put(int32_t{6});
  // Corners 2, 1, 0 reverse the vertex order, so the expected triangle starts at (0, 1, 0). The
  // short after them is the flags property, skipped by its two bytes.
  b.put(uint8_t{3}).put(int32_t{2}).put(int32_t{1}).put(int32_t{0}).put(int16_t{-1});
  b.put(uint8_t{0}).put(uint8_t{2}).put(int32_t{0}).put(int32_t{1}).put(int16_t{0});
  // The one edge record comes after the faces; an element that follows the last face must not
  // disturb the result.
  b.put(int32_t{4});
  ReadOutcome got = ply(b.data);
  ASSERT_EQ(got.error, "");
  const std::vector<Triangle12> want = {tri({0, 1, 0, 1, 0, 0, 0, 0, 0})};
  EXPECT_EQ(got.triangles, want);
}

// The check that refuses a count larger than the file can hold must let this one through, since
// 10^18 records of no bytes take no room.
TEST(ReadPly, AnElementWithoutPropertiesTakesNoTimeWhateverItsCount) {
  // Its records are empty: a count of 10^18 must not be walked one by one.
  const std::string header =
      "ply\nformat binary_little_endian 1.0\nelement marker 1000000000000000000\n"
      "element vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
      "element face 1\nproperty list uchar uchar vertex_indices\nend_header\n";
  Bytes b{header};
  for (float v : {0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f}) b.put(v);
  b.put(uint8_t{3}).put(uint8_t{0}).put(uint8_t{1}).put(uint8_t{2});
  ReadOutcome got = ply(b.data);
  EXPECT_EQ(got.error, "");
  EXPECT_EQ(got.triangles, std::vector<Triangle12>{tri({0, 0, 0, 1, 0, 0, 0, 1, 0})});
}

// The tie goes upward because 0.1f has the odd significand 13421773 and the float above it the
// even one 13421774.
TEST(ReadPly, ANumberWrittenAsTextIsTheListReadersFloat) {
  // Just below and exactly at the midpoint of 0.1f and the next float: correctly rounded, the
  // first is 0.1f and the second goes to the even neighbour above; a reader that went through
  // double would round the first to the midpoint and then up as well.
  const struct {
    const char* text;
    float value;
  } cases[] = {
      {"0.10000000521540641784667968749999", 0.1f},
      {"0.1000000052154064178466796875", std::nextafter(0.1f, 1.0f)},
  };
  for (const auto& c : cases) {
    // The text becomes the x of vertex 0, which is the face's first corner, so its value arrives
    // at index 0 of the triangle. The fourth vertex is there only because the shared header
    // declares four.
    ReadOutcome got = ply(std::string("ply\nformat ascii 1.0\n") + kQuadHeader + c.text +
                          " 0 0\n1 0 0\n1 1 0\n0 1 0\n3 0 1 2\n");
    ASSERT_EQ(got.error, "");
    ASSERT_EQ(got.triangles.size(), 1u);
    EXPECT_EQ(got.triangles[0][0], c.value) << c.text;
  }
}

TEST(ReadPly, FaultsAreErrorsWithTheirReason) {
  const std::string ascii = "ply\nformat ascii 1.0\n";
  const std::string xyz = "property float x\nproperty float y\nproperty float z\n";
  const std::string faces = "element face 1\nproperty list uchar int vertex_indices\n";
  struct Case {
    std::string bytes;
    std::string error;
  };
  // Messages are compared whole, and header lines are counted from 1 with "ply" as the first.
  // Binary sizes are chosen to fall just short: two vertices of three floats need 24 bytes and get
  // 20; a face of three int corners needs 12 bytes of indices and gets 4. Bodies with zero bytes
  // are built with an explicit length, as a plain literal would end at the first zero.
  const Case cases[] = {
      {"", "not a PLY file: it does not start with \"ply\""},
      {"plyx\n", "not a PLY file: it does not start with \"ply\""},
      {"ply\nformat ascii 1.0\nelement vertex 3\n", "PLY header has no end_header line"},
      {"ply\nelement vertex 0\nend_header\n", "PLY header has no format line"},
      {"ply\nformat binary 1.0\nend_header\n", "PLY header line 2: unknown format binary"},
      {ascii + "property float x\nend_header\n", "PLY header line 3: property before any element"},
      {ascii + "element vertex 1\nproperty real x\nend_header\n",
       "PLY header line 4: property not understood"},
      {ascii + "element vertex -1\nend_header\n",
       "PLY header line 3: an element needs a name and a count"},
      {ascii + faces + "end_header\n", "PLY header has a face element without a vertex element"},
      {ascii + faces + "element vertex 0\n" + xyz + "end_header\n",
       "PLY face element comes before the vertex element"},
      {ascii + "element material 0\nend_header\n", "PLY header has no vertex element"},
      {ascii + "element vertex 0\nproperty float x\nproperty float z\nend_header\n",
       "PLY vertex element has no y property"},
      {ascii + "element vertex 0\n" + xyz + "element face 0\nproperty int vertex_indices\n" +
           "end_header\n",
       "PLY face element has no vertex_indices list"},
      // A lying count is refused before anything of its size is allocated.
      {ascii + "element vertex 4000000000\n" + xyz + "end_header\n0 0 0\n",
       "PLY header claims 4000000000 vertices, more than the file holds"},
      {"ply\nformat binary_little_endian 1.0\nelement vertex 2\n" + xyz + "end_header\n" +
           std::string(20, '\0'),
       "PLY header claims 2 vertices, more than the file holds"},
      {ascii + "element vertex 3\n" + xyz + faces + "end_header\n0 0 0\n1 0 0\n0 1 0\n3 0 1 3\n",
       "face 0 names vertex 3 of 3"},
      {ascii + "element vertex 3\n" + xyz + faces + "end_header\n0 0 0\n1 0 0\n0 1 0\n3 0 -1 2\n",
       "face 0 names vertex -1 of 3"},
      {ascii + "element vertex 3\n" + xyz + faces + "end_header\n0 0 0\n1 0 0\n0 1 0\n3 0 1\n",
       "face 0: expected an integer"},
      {ascii + "element vertex 2\n" + xyz + "end_header\n0 0 0\n1 x 0\n",
       "vertex 1: expected a number"},
      {ascii + "element vertex 1\n" + xyz + "end_header\n0 1e39 0\n",
       "vertex 0: number too large for a float"},
      {"ply\nformat binary_little_endian 1.0\nelement vertex 1\nproperty double x\n"
       "property float y\nproperty float z\nend_header\n" +
           std::string("\0\0\0\0\0\0\xf0\x7f", 8) + std::string(8, '\0'),
       "vertex 0: a value is infinite, not a number or too large for a float"},
      {"ply\nformat binary_big_endian 1.0\nelement vertex 3\n" + xyz + faces + "end_header\n" +
           std::string(36, '\0') + "\x03" + std::string(4, '\0'),
       "face 0: the file ends here"},
      {"ply\nformat binary_big_endian 1.0\nelement vertex 0\n" + xyz +
           "element face 1\nproperty list uint int vertex_indices\nend_header\n\xff\xff\xff\xff",
       "face 0: the file ends here"},
  };
  for (const Case& c : cases) {
    ReadOutcome got = ply(c.bytes);
    EXPECT_EQ(got.error, c.error) << c.bytes;
  }
}

/// The lines of an ascii PLY file of `vertices` colored vertices and `faces` faces of 3, 4 and 5
/// corners, each with its own color: every value differs from line to line.
std::vector<std::string> numbered_ply(int vertices, int faces) {
  // The header is exactly 15 lines, so vertex v is at index 15 + v and face f at 15 + vertices +
  // f. The block tests alter lines by these positions; adding a property here means changing the
  // 15 there too.
  std::vector<std::string> lines = {"ply",
                                    "format ascii 1.0",
                                    "element vertex " + std::to_string(vertices),
                                    "property float x",
                                    "property float y",
                                    "property float z",
                                    "property uchar red",
                                    "property uchar green",
                                    "property uchar blue",
                                    "element face " + std::to_string(faces),
                                    "property list uchar int vertex_indices",
                                    "property float red",
                                    "property float green",
                                    "property float blue",
                                    "end_header"};
  for (int v = 0; v < vertices; ++v) {
    // Mixes plain decimals, exponents and negative numbers: vertex 9 is written "9.25 2e-1 -27 9 3
    // 246". The modulo 256 keeps the colors within a uchar for any number of vertices.
    lines.push_back(std::to_string(v) + ".25 " + std::to_string(v % 7) + "e-1 -" +
                    std::to_string(v * 3) + " " + std::to_string(v % 256) + " 3 " +
                    std::to_string(255 - v % 256));
  }
  // Corner counts going round 3, 4, 5 make 50 faces into 17 triangles, 17 quads and 16 pentagons,
  // which fan out to 17 + 34 + 48 = 99 triangles, the total the block test expects.
  for (int f = 0; f < faces; ++f) {
    lines.push_back(numbered_face(f, vertices) + " 0." + std::to_string(f % 10) + " 1 0." +
                    std::to_string(f % 9));
  }
  return lines;
}

TEST(ReadPly, LinesParsedInBlocksGiveWhatOnePassGives) {
  // 42 vertex and 50 face lines in blocks of 4 lines: each change lands in a later block, where
  // the blocks read before it must be handed over in order and the rest read as one pass would.
  const std::vector<std::string> lines = numbered_ply(42, 50);
  const int kFirstFace = 15 + 42;  // the line of face 0
  // Each case gives a label, a change to the lines, the line end to join them with and, in the
  // last one, no end after the final line. No outcome is listed, since the one-pass reading
  // supplies it, fault or not. Joining faces 26 and 27 leaves an empty line behind, so the number
  // of lines still matches the counts although the records no longer match the lines. Index 42 is
  // the first one out of range, as the 42 vertices are numbered 0 to 41.
  const LinesCase cases[] = {
      {"lines ending in CR LF", [](std::vector<std::string>&) {}, "\r\n"},
      {"blanks around the values",
       [&](std::vector<std::string>& l) {
         l[15 + 9] = "  " + l[15 + 9] + " \t";
         l[kFirstFace + 30] += "   ";
       }},
      {"a vertex record over two lines",
       [](std::vector<std::string>& l) {
         l[15 + 21] += "\n";  // an empty line, then the vertex after it continues
         std::string& next = l[15 + 22];
         next.replace(next.find(' '), 1, "\n");
       }},
      {"two face records on one line",
       [&](std::vector<std::string>& l) {
         l[kFirstFace + 26] += " " + l[kFirstFace + 27];
         l[kFirstFace + 27] = "";
       }},
      {"a face that names a vertex out of range",
       [&](std::vector<std::string>& l) { l[kFirstFace + 33] = "3 1 2 42 0 0 0"; }},
      {"a face line with a value too many",
       [&](std::vector<std::string>& l) { l[kFirstFace + 18] += " 4"; }},
      {"a last line without its line end", [](std::vector<std::string>&) {}, "\n", false},
  };
  expect_blocks_read_as_one_pass(read_ply, read_ply_with, lines, cases);
  // Takes the line positions of the first vertex and the first face, so both must agree with the
  // header that numbered_ply writes.
  expect_blocks_read_as_one_pass(read_ply, read_ply_with, lines,
                                 vertex_and_face_changes(15, kFirstFace));
  // The unchanged file gives its every face (as fans of 1, 2 and 3 triangles).
  EXPECT_EQ(ply(joined_lines(lines)).triangles.size(), size_t{99});
}

/// A binary PLY of `vertices` vertices on a slanted line pair and `faces` triangles with a color
/// each, written by `face` (which puts the record of face f).
template <typename PutFace>
std::string binary_ply(int vertices, int faces, PutFace&& face) {
  // The header promises `faces` records of a uchar count, int corners and three uchar colors, 16
  // bytes for a triangle. Nothing checks that `face` keeps to this, which is what lets a test
  // plant a faulty record.
  Bytes b{"ply\nformat binary_little_endian 1.0\nelement vertex " + std::to_string(vertices) +
          "\nproperty float x\nproperty float y\nproperty float z\nelement face " +
          std::to_string(faces) +
          "\nproperty list uchar int vertex_indices\nproperty uchar red\nproperty uchar green\n"
          "property uchar blue\nend_header\n"};
  for (int v = 0; v < vertices; ++v) {
    // The halving is an integer division, so vertices pair up at the same y: vertex 7 is at (1,
    // 1.5, 0.5).
    b.put(static_cast<float>(v % 2)).put(0.5f * static_cast<float>(v / 2)).put(0.25f * (v % 5));
  }
  for (int f = 0; f < faces; ++f) face(b, f);
  return b.data;
}

TEST(ReadPly, BinaryFacesReadInBlocksGiveWhatOnePassGives) {
  // 50 faces in blocks of 4 on four threads: the blocks before a face of another length, a
  // fault or the file's end are handed over in order, the rest read as one pass would.
  constexpr int kVertices = 40;
  const auto triangle = [](Bytes& b, int f) {
    // Modulo 38 keeps the highest corner, f % 38 + 2, at 39, the last of the 40 vertices; face 38
    // starts again at vertex 0.
    b.put(uint8_t{3}).put(int32_t{f % 38}).put(int32_t{f % 38 + 1}).put(int32_t{f % 38 + 2});
    // For 50 faces 5 * f reaches 245 at most, so no red value wraps and every face has a color of
    // its own, which exposes blocks handed over out of order.
    b.put(static_cast<uint8_t>(5 * f)).put(uint8_t{7}).put(static_cast<uint8_t>(255 - f));
  };
  // Each odd record sits well inside the file, so whole blocks of ordinary triangles come before
  // it. In the shortened file the 60 missing bytes are faces 47 to 49 and 12 bytes of face 46,
  // leaving that face its count and three bytes of its first index.
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"every face a triangle", binary_ply(kVertices, 50, triangle)},
      {"a quad among the triangles", binary_ply(kVertices, 50,
                                                [&](Bytes& b, int f) {
                                                  if (f != 29) return triangle(b, f);
                                                  // This record takes 20 bytes instead of 16, so every
                                                  // later face lies four bytes beyond where a fixed
                                                  // stride would look for it.
                                                  b.put(uint8_t{4}).put(int32_t{0}).put(int32_t{1});
                                                  b.put(int32_t{3}).put(int32_t{2});
                                                  b.put(uint8_t{1}).put(uint8_t{2}).put(uint8_t{3});
                                                })},
      {"a face that names a vertex out of range",
       binary_ply(kVertices, 50,
                  [&](Bytes& b, int f) {
                    if (f != 33) return triangle(b, f);
                    b.put(uint8_t{3}).put(int32_t{1}).put(int32_t{kVertices}).put(int32_t{2});
                    b.put(uint8_t{0}).put(uint8_t{0}).put(uint8_t{0});
                  })},
      {"a negative corner count", binary_ply(kVertices, 50,
                                             [&](Bytes& b, int f) {
                                               if (f != 41) return triangle(b, f);
                                               // The count byte is 3 and the first corner index is
                                               // -1, so the record keeps the usual 16 bytes and
                                               // only the index is out of range. The uint8_t and
                                               // uint16_t zeros together fill the three color
                                               // bytes.
                                               b.put(uint8_t{3}).put(int32_t{-1}).put(int32_t{1});
                                               b.put(int32_t{2}).put(uint8_t{0}).put(uint16_t{0});
                                             })},
      {"the file ending inside a face",
       binary_ply(kVertices, 50, triangle)
           .substr(0, binary_ply(kVertices, 50, triangle).size() - 60)},
      {"a degenerate face",
       binary_ply(kVertices, 50,
                  [&](Bytes& b, int f) {
                    if (f != 6) return triangle(b, f);
                    // Two corners are the same vertex, so the triangle has no area; the block
                    // reading must treat it just as one pass does.
                    b.put(uint8_t{3}).put(int32_t{4}).put(int32_t{4}).put(int32_t{5});
                    b.put(uint8_t{0}).put(uint8_t{0}).put(uint8_t{0});
                  })},
  };
  Executor executor(4);
  for (const auto& c : cases) {
    // An empty string means that both readings agree; otherwise the text tells how they differ.
    // The 4 is the number of faces in a block, separate from the executor's four threads.
    EXPECT_EQ(blocks_differ_from_one_pass(read_ply, read_ply_with, executor, 4, c.bytes), "")
        << c.what;
  }
  // Each case gives faces, from both readings alike: the whole file all 50.
  EXPECT_EQ(ply(cases[0].bytes).triangles.size(), size_t{50});
  // Picks its case by position, as the line above does, so reordering the table means changing
  // these indices. Vertex 40 is kVertices, one past the last valid index.
  EXPECT_EQ(ply(cases[2].bytes).error, "face 33 names vertex 40 of 40");
}

TEST(CutLines, BlocksOfWholeLinesOrNoneWhenTooFewAreLeft) {
  // Five lines starting at offsets 0, 2, 5, 6 and 10, one of them empty and the last without a
  // line end. Four lines in blocks of two start at 0 and 5 and stop at 10, where the line "d"
  // begins; asking for six lines gives no blocks at all.
  const std::string text = "a\nbb\n\nccc\nd";
  const char* p = text.data();
  const char* end = p + text.size();
  struct Case {
    uint64_t count;
    size_t block_lines;
    std::vector<size_t> starts;
    size_t stop;
  };
  const std::vector<Case> cases = {
      {5, 2, {0, 5, 10}, 11}, {4, 2, {0, 5}, 10}, {4, 3, {0, 6}, 10},
      {1, 8, {0}, 2},         {0, 2, {}, 0},      {6, 2, {}, 0},
  };
  for (const Case& c : cases) {
    const LineBlocks blocks = cut_lines(p, end, c.count, c.block_lines);
    std::vector<size_t> starts;
    for (const char* start : blocks.starts) starts.push_back(static_cast<size_t>(start - p));
    EXPECT_EQ(starts, c.starts) << c.count << " lines by " << c.block_lines;
    // With no blocks there is no stop to compare, so the 0 in the last two cases is never looked
    // at.
    if (!c.starts.empty()) {
      EXPECT_EQ(blocks.stop - p, static_cast<ptrdiff_t>(c.stop));
    }
  }
}

TEST(ReadPly, LoneCrAndCrLfEndLinesAsLfDoes) {
  // Uses the file of the block test because it has both vertex and face lines, enough of them for
  // many blocks.
  expect_cr_ends_read_as_lf(read_ply, read_ply_with, joined_lines(numbered_ply(42, 50)));
}

TEST(ReadPly, NumbersEndAtABlankAndIndicesAreIntegersWhateverTheLineEnds) {
  const std::string head =
      "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
      "property float z\nelement face 1\nproperty list uchar int vertex_indices\nend_header\n";
  const std::string fifty(50, '9');
  // A value runs to the next blank: "0 1-2" must not pass as 0, 1 and -2, nor "1.5.5" as 1.5 and
  // .5. A corner count written "3.0" is refused although its value is whole. In the last case the
  // minus sign counts towards the 40 characters kept, which leaves 39 nines before the dots.
  const TextAndError cases[] = {
      {head + "0 0 0\n1.5.5 0 0\n0 1 0\n3 0 1 2\n",
       "vertex 1 (line 11): \"1.5.5\" is not a number"},
      {head + "0 0 0\n1 0 0\n0 1-2\n3 0 1 2\n", "vertex 2 (line 12): \"1-2\" is not a number"},
      {head + "0 0 0\n1 0 0\n0 1 0\n3 0 1 2.5\n", "face 0 (line 13): \"2.5\" is not an integer"},
      {head + "0 0 0\n1 0 0\n0 1 0\n3.0 0 1 2\n", "face 0 (line 13): \"3.0\" is not an integer"},
      // An index too large to hold is named as written, cut after 40 characters.
      {head + "0 0 0\n1 0 0\n0 1 0\n3 0 1 99999999999999999999999\n",
       "face 0 names vertex 99999999999999999999999 of 3"},
      {head + "0 0 0\n1 0 0\n0 1 0\n3 0 1 -" + fifty + "\n",
       "face 0 names vertex -" + fifty.substr(0, 39) + "... of 3"},
  };
  expect_errors_whatever_the_line_ends(ply, cases);
}

}  // namespace
