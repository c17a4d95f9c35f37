/*
 * Checks how STL input is recognized, read and refused, using inputs built in memory. Each one
 * goes through stl, which returns the triangles and the error text of read_stl as one outcome,
 * where an empty error means success. Binary inputs come from binary_stl, whose count is
 * independent of the facets it writes, so a header can claim more than the file holds. The case
 * tables use EXPECT, so one failing case does not hide the later ones.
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
  Bytes b;
  // The header may hold at most 80 characters, as a longer one would wrap the unsigned padding
  // length. With the count this makes 84 bytes, and each facet adds 12 + 36 + 2 = 50.
  b.text(header + std::string(80 - header.size(), '\0')).put(count);
  for (const auto& c : corners) {
    for (int i = 0; i < 3; ++i) b.put(0.0f);
    for (float v : c) b.put(v);
    b.put(uint16_t{0});
  }
  return b.data;
}

// The second facet has its keywords in capitals and a fourth vertex, and the second solid closes
// with a bare "endsolid".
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
  // Three facets give four triangles: the one with four vertices becomes corners 0, 1, 2 and then
  // 0, 2, 3.
  const std::vector<Triangle12> want = {
      tri({0, 0, 0, 1, 0, 0, 1, 1, 0}), tri({0, 0, 0, 1, 1, 0, 0.1f, 1, 0}),
      tri({0, 0, 0, 0.1f, 1, 0, -1, 1, 0}), tri({0, 0, 1, 0, 1, 1, 0, 1, 2})};
  EXPECT_EQ(got.triangles, want);
}

TEST(ReadStl, BinaryAndAsciiAreToldApartBySizeAndContent) {
  const std::array<float, 9> corners = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  const std::string solid_header = binary_stl("solid made by a binary exporter", 1, {corners});
  const struct {
    std::string bytes;
    bool binary;
  } cases[] = {
      {binary_stl("", 1, {corners}), true},
      // A binary header may start with "solid": the exact size decides.
      {solid_header, true},
      // Bytes after the last facet of a binary file are ignored.
      {binary_stl("", 1, {corners}) + "trailer", true},
      {kAscii, false},
      // An ascii file whose size happens to fit a binary count is still ascii.
      {"solid x\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\n"
       "endloop\nendfacet\nendsolid x\n" +
           std::string(134 - 105, ' '),
       false},
      {"   solid leading blanks\nendsolid\n", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_binary_stl(c.bytes), c.binary) << c.bytes.substr(0, 40);
    ReadOutcome got = stl(c.bytes);
    EXPECT_EQ(got.error, "") << c.bytes.substr(0, 40);
  }
  // The loop checks only the detected kind and the absence of an error, so this confirms that the
  // facet behind a "solid" header is decoded.
  EXPECT_EQ(stl(solid_header).triangles, std::vector<Triangle12>{tri({0, 0, 0, 1, 0, 0, 0, 1, 0})});
}

// Messages number facets from 0 and lines from 1. The claimed size is 84 + 50 * count: 3 facets
// make 234 bytes, and the largest 32-bit count needs 64-bit arithmetic to reach 214748364834.
TEST(ReadStl, FaultsAreErrorsWithTheirReason) {
  const std::array<float, 9> corners = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  std::array<float, 9> nan_corner = corners;
  // Index 4 is the y of the second corner.
  nan_corner[4] = std::numeric_limits<float>::quiet_NaN();
  const struct {
    std::string bytes;
    std::string error;
  } cases[] = {
      {"", "not an STL file: shorter than a binary header and not starting with \"solid\""},
      {"facet normal 0 0 1\n",
       "not an STL file: shorter than a binary header and not starting with \"solid\""},
      // A lying count: the facets it claims are not there.
      {binary_stl("", 3, {corners, corners}),
       "binary STL header claims 3 facets (234 bytes), the file has 184 bytes"},
      {binary_stl("", 0xffffffffu, {}),
       "binary STL header claims 4294967295 facets (214748364834 bytes), the file has 84 bytes"},
      {binary_stl("", 2, {corners, nan_corner}),
       "facet 1: a coordinate is infinite or not a number"},
      {"solid\nvertex 0 0 0\n", "line 2: vertex outside a facet"},
      {"solid\nfacet\nvertex 0 0\nendfacet\n", "line 4: a vertex needs three numbers"},
      {"solid\nfacet\nvertex 0 0 1x\nendfacet\n", "line 3: a vertex needs three numbers"},
      {"solid\nfacet\nvertex 0 0 1e39\nendfacet\n", "line 3: number too large for a float"},
      {"solid\nfacet\nfacet\n", "line 3: facet inside a facet"},
      {"solid\nendfacet\n", "line 2: endfacet without a facet"},
      {"solid\nfacet normal 0 0 1\n outer loop\n vertex 0 0 0\n", "the file ends inside a facet"},
  };
  for (const auto& c : cases) EXPECT_EQ(stl(c.bytes).error, c.error) << c.bytes.substr(0, 40);
}

}  // namespace
