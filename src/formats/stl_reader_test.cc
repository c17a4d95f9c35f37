/*
 * Checks which bytes count as binary or ascii STL, which triangles come out of them, and the exact
 * text of the failures. Inputs are built in memory, the binary ones by a helper that writes
 * whatever facet count it is given, and most go through a single pass that returns the triangles
 * together with the error. An empty error means success, so a faulty input can be judged by its
 * message and, in the last test, also by the triangles handed over before it. That test also
 * compares decoding on an executor's threads with the single pass.
 */
#include "formats/stl_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "formats/reader_test_support.h"

namespace {

ReadOutcome stl(const std::string& bytes) { return read_with(read_stl, bytes); }

/// A binary STL: the 80-byte header `header` (padded with NULs), the count `count`, then the
/// facets of `corners` (9 numbers each) with a zero normal and attribute.
std::string binary_stl(const std::string& header, uint32_t count,
                       const std::vector<std::array<float, 9>>& corners) {
  // The count is written as given, not taken from `corners`, so a case can claim more or fewer
  // facets than really follow. `header` may hold at most 80 characters, because 80 - header.size()
  // is unsigned and would wrap to a huge padding length.
  Bytes b;
  b.text(header + std::string(80 - header.size(), '\0')).put(count);
  for (const auto& c : corners) {
    // The types of the values set the layout: three floats of normal (12 bytes), nine of corners
    // (36) and a 16-bit attribute (2) make the 50 bytes of a facet, so a file of one facet has 84
    // + 50 = 134 bytes.
    for (int i = 0; i < 3; ++i) b.put(0.0f);
    for (float v : c) b.put(v);
    b.put(uint16_t{0});
  }
  return b.data;
}

// Covers a name with a blank in it, keywords in upper case, a facet of four vertices and an
// "endsolid" without a name. The fault cases reuse this text from byte 17 on, and the numbers in
// their expected message depend on its exact bytes, so an edit here changes them too.
const char kAscii[] =
    "solid cube part\n"
    "  facet normal 0 0 1\n    outer loop\n      vertex 0 0 0\n      vertex 1 0 0\n"
    "      vertex 1 1 0\n    endloop\n  endfacet\n"
    "  FACET NORMAL 0 0 1\n    OUTER LOOP\n      VERTEX 0 0 0\n      VERTEX 1 1 0\n"
    "      VERTEX 0.1 1 0\n      VERTEX -1 1 0\n    ENDLOOP\n  ENDFACET\n"
    "endsolid cube part\n"
    "solid second\nfacet normal 1 0 0\nouter loop\nvertex 0 0 1\nvertex 0 1 1\nvertex 0 1 2\n"
    "endloop\nendfacet\nendsolid\n";

TEST(ReadStl, AsciiSolidsAndPolygonsInFileOrder) {
  ReadOutcome got = stl(kAscii);
  ASSERT_EQ(got.error, "");
  // Four triangles from three facets: the second facet has four vertices and is split as a fan
  // around its first, giving vertices 0, 1, 2 and then 0, 2, 3. The triangle of the second solid
  // follows those of the first.
  const std::vector<Triangle12> want = {
      tri({0, 0, 0, 1, 0, 0, 1, 1, 0}), tri({0, 0, 0, 1, 1, 0, 0.1f, 1, 0}),
      tri({0, 0, 0, 0.1f, 1, 0, -1, 1, 0}), tri({0, 0, 1, 0, 1, 1, 0, 1, 2})};
  EXPECT_EQ(got.triangles, want);
}

TEST(ReadStl, BinaryAndAsciiAreToldApartBySizeAndContent) {
  const std::array<float, 9> corners = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  const std::string solid_header = binary_stl("solid made by a binary exporter", 1, {corners});
  // Cases 6 and 7 are read again by index after the loop, so a case inserted before them would
  // shift those checks. In the padded ascii case, 105 bytes of text are filled up to 134, the size
  // that a count of 1 needs; but bytes 80 to 83, where a count would stand, hold the letters
  // "loop", a far larger number, so the sizes do not match.
  const struct {
    std::string bytes;
    bool binary;
  } cases[] = {
      {binary_stl("", 1, {corners}), true},
      // A binary header may start with "solid", name facets, and hold line ends: the exact size
      // decides.
      {solid_header, true},
      {binary_stl("solid camel, 2 facets\nfacet normal 0 0 1\n", 2, {corners, corners}), true},
      {kAscii, false},
      // An ascii file whose size happens to fit a binary count is still ascii.
      {"solid x\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\n"
       "endloop\nendfacet\nendsolid x\n" +
           std::string(134 - 105, ' '),
       false},
      {"   solid leading blanks\nendsolid\n", false},
      // Lone CR and CR LF line ends.
      {"solid a\rfacet normal 0 0 1\router loop\rvertex 0 0 0\rvertex 1 0 0\rvertex 0 1 0\r"
       "endloop\rendfacet\rendsolid a\r",
       false},
      {"solid a\r\nfacet normal nan -inf 0\r\nouter loop\r\nvertex 0 0 0\r\nvertex 1 0 0\r\n"
       "vertex 0 1 0\r\nendloop\r\nendfacet\r\nendsolid\r\n",
       false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_binary_stl(c.bytes), c.binary) << c.bytes.substr(0, 40);
    ReadOutcome got = stl(c.bytes);
    EXPECT_EQ(got.error, "") << c.bytes.substr(0, 40);
  }
  // A header that starts with "solid" must not cost the file its facet: the triangle has to come
  // from the bytes after the count.
  EXPECT_EQ(stl(solid_header).triangles, std::vector<Triangle12>{tri({0, 0, 0, 1, 0, 0, 0, 1, 0})});
  EXPECT_EQ(stl(cases[6].bytes).triangles,
            std::vector<Triangle12>{tri({0, 0, 0, 1, 0, 0, 0, 1, 0})});
  // The CR LF case has a normal of nan and -inf where the CR case has plain numbers, so equal
  // triangles also show that a normal's components have no effect on the result.
  EXPECT_EQ(stl(cases[7].bytes).triangles, stl(cases[6].bytes).triangles);
}

TEST(ReadStl, FaultsAreErrorsWithTheirReason) {
  const std::array<float, 9> corners = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  std::array<float, 9> nan_corner = corners;
  // A corner array runs x, y, z vertex by vertex, so index 4 is the y of the second vertex. The
  // facet is the second of its file, and the message counts facets from 0, hence "facet 1".
  nan_corner[4] = std::numeric_limits<float>::quiet_NaN();
  // The sizes in the messages are 84 + 50 x count: 234 for a count of 3, and 214748364834 for the
  // largest count, which no longer fits 32 bits. In the ascii text cut at byte 17, bytes 80 to 83
  // are "erte" out of the word "vertex"; read as a little-endian number they are 0x65747265, or
  // 1702130277.
  const struct {
    std::string bytes;
    std::string error;
  } cases[] = {
      {"", "not an STL file: shorter than a binary header and not starting with \"solid\""},
      {"facet normal 0 0 1\n",
       "not an STL file: shorter than a binary header and not starting with \"solid\""},
      // A lying count: the facets it claims are not there; facets beyond it are not its.
      {binary_stl("", 3, {corners, corners}),
       "not an STL file: its header's facet count, 3, needs 234 bytes, but the file has 184, and "
       "it does not start with \"solid\""},
      {binary_stl("", 0xffffffffu, {}),
       "not an STL file: its header's facet count, 4294967295, needs 214748364834 bytes, but the "
       "file has 84, and it does not start with \"solid\""},
      {binary_stl("", 1, {corners}) + "trailer",
       "not an STL file: its header's facet count, 1, needs 134 bytes, but the file has 141, and "
       "it does not start with \"solid\""},
      // A binary file cut short whose header starts with "solid" is no ascii file either.
      {binary_stl("solid camel, 2 facets", 2, {corners}),
       "not an STL file: line 1: the end of the file where \"facet\" or \"endsolid\" belongs; as "
       "binary, "
       "its header's facet count, 2, needs 184 bytes, but the file has 134"},
      {binary_stl("", 2, {corners, nan_corner}),
       "facet 1: a coordinate is infinite or not a number"},
      // An ascii STL without "solid": the size of its "count" decides nothing.
      {std::string(kAscii).substr(17),
       "not an STL file: its header's facet count, 1702130277, needs 85106513934 bytes, but the "
       "file has 380, and it does not start with \"solid\""},
      {"solid x\nThis is not a facet.\n",
       "not an STL file: line 2: \"This\" where \"facet\" or \"endsolid\" belongs"},
      {"solid x\n",
       "not an STL file: line 2: the end of the file where \"facet\" or \"endsolid\" "
       "belongs"},
      // A word is quoted with its bytes that are not printable as \xNN, cut after 40.
      {std::string("solid\n\x01\"q\"\xff\n", 11),
       "not an STL file: line 2: \"\\x01\\x22q\\x22\\xff\" where \"facet\" or \"endsolid\" "
       "belongs"},
      {"solid\n" + std::string(50, 'w') + "\n",
       "not an STL file: line 2: \"" + std::string(40, 'w') +
           "...\" where \"facet\" or \"endsolid\" belongs"},
      {"solid\nvertex 0 0 0\n",
       "not an STL file: line 2: \"vertex\" where \"facet\" or \"endsolid\" belongs"},
      {"solid\nfacet\nvertex 0 0 0\n",
       "not an STL file: line 3: \"vertex\" where \"normal\" belongs"},
      {"solid\nfacet normal 0 0 x\n", "not an STL file: line 2: \"x\" where a number belongs"},
      {"solid\nfacet normal 0 0 1\nloop\n",
       "not an STL file: line 3: \"loop\" where \"outer\" belongs"},
      {"solid\r\nfacet normal 0 0 1\router loop\rvertex 0 0 0\rvertex 1 0 0\rendloop\r",
       "not an STL file: line 6: \"endloop\" where \"vertex\" belongs"},
      {"solid\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\n"
       "endfacet\n",
       "not an STL file: line 7: \"endfacet\" where \"vertex\" or \"endloop\" belongs"},
      {"solid\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\n"
       "endloop\nfacet\n",
       "not an STL file: line 8: \"facet\" where \"endfacet\" belongs"},
      {"solid\nendsolid\nfacet\n",
       "not an STL file: line 3: \"facet\" where \"solid\" or the end of the file belongs"},
      {"solid\nfacet normal 0 0 1\nouter loop\nvertex 0 0\nendloop\n",
       "line 5: a vertex needs three numbers"},
      {"solid\nfacet normal 0 0 1\nouter loop\nvertex 0 0 1x\n",
       "line 4: a vertex needs three numbers"},
      {"solid\nfacet normal 0 0 1\nouter loop\nvertex 0 0 1e39\n",
       "line 4: number too large for a float"},
      {"solid\nfacet normal 0 0 1\n outer loop\n vertex 0 0 0\n", "the file ends inside a facet"},
      {"solid\nfacet\n", "the file ends inside a facet"},
  };
  for (const auto& c : cases) EXPECT_EQ(stl(c.bytes).error, c.error) << c.bytes.substr(0, 40);
}

}  // namespace

namespace {

TEST(ReadStl, BinaryFacetsDecodedOnSeveralThreadsGiveWhatOnePassGives) {
  // 70 facets in runs on four threads: a degenerate facet is handed over as one pass hands it
  // over, and the facets before one that is not finite are handed over before its fault.
  std::vector<std::array<float, 9>> facets;
  // The facets step along a grid nine wide, where f / 9 is meant as an integer division: facet 13
  // starts at x = 4, y = 0.5. Odd facets end in -0.0f and even ones in 0.0f, which compare equal
  // as floats though their bits differ.
  for (int f = 0; f < 70; ++f) {
    const float x = static_cast<float>(f % 9);
    const float y = 0.5f * static_cast<float>(f / 9);
    facets.push_back({x, y, 0, x + 1, y, 0.25f, x, y + 0.5f, f % 2 ? -0.0f : 0.0f});
  }
  std::vector<std::array<float, 9>> degenerate = facets;
  // Three distinct points on one line, so the facet has no area although no two of its corners
  // coincide.
  degenerate[12] = {1, 1, 1, 2, 2, 2, 3, 3, 3};
  std::vector<std::array<float, 9>> not_finite = facets;
  not_finite[41][4] = std::numeric_limits<float>::infinity();
  const struct {
    const char* what;
    std::vector<std::array<float, 9>> facets;
  } cases[] = {{"every facet proper", facets},
               {"a degenerate facet", degenerate},
               {"an infinite coordinate", not_finite}};
  Executor executor(4);
  for (const auto& c : cases) {
    const std::string bytes =
        binary_stl("shared", static_cast<uint32_t>(c.facets.size()), c.facets);
    // The comparison returns a description of the first mismatch or an empty string, so a failure
    // prints the difference next to the name of the case.
    EXPECT_EQ(blocks_differ_from_one_pass(read_stl, read_stl_with, executor, 4, bytes), "")
        << c.what;
  }
  // The single pass is pinned down on its own as well, since agreement between the two readers
  // would not show that both are right. Facets 0 to 40 come before the infinite one, which makes
  // 41 triangles.
  const ReadOutcome faulty = stl(binary_stl("x", 70, not_finite));
  EXPECT_EQ(faulty.error, "facet 41: a coordinate is infinite or not a number");
  EXPECT_EQ(faulty.triangles.size(), size_t{41});
}

}  // namespace
