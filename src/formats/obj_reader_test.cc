#include "formats/obj_reader.h"

#include <gtest/gtest.h>

#include "formats/reader_test_support.h"
#include "test_support.h"

namespace {

ReadOutcome obj(const std::string& text, const std::string& directory = "") {
  return read_with(
      [&](std::string_view bytes, TriangleSink& sink) { read_obj(bytes, directory, sink); }, text);
}

const char kSquare[] = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n";

TEST(ReadObj, FacesInEveryIndexForm) {
  const std::vector<Triangle12> square = {tri({0, 0, 0, 1, 0, 0, 1, 1, 0}),
                                          tri({0, 0, 0, 1, 1, 0, 0, 1, 0})};
  const std::vector<Triangle12> first = {square[0]};
  const struct {
    std::string text;
    std::vector<Triangle12> triangles;
  } cases[] = {
      {std::string(kSquare) + "f 1 2 3 4\n", square},
      {std::string(kSquare) + "vt 0 0\nvn 0 0 1\nf 1/1 2/1 3/1 4/1\n", square},
      {std::string(kSquare) + "f 1//1 2//1 3//1 4//1\n", square},
      {std::string(kSquare) + "f 1/1/1 2/1/1 3/1/1 4/1/1\n", square},
      // Negative indices count back from the last vertex so far.
      {std::string(kSquare) + "f -4 -3 -2 -1\n", square},
      {"v 0 0 0\nv 1 0 0\nv 1 1 0\nf -3 -2 -1\nv 9 9 9\nf 1 -3 3\n",
       {square[0], square[0]}},
      // A w coordinate, statements that give no triangles, comments, a joined line, CRLF.
      {"# cube\r\no thing\r\ng side\r\ns 1\r\nv 0 0 0 1\r\nv 1 0 0\r\nv 1 1 0 # corner\r\n"
       "l 1 2\r\np 3\r\nfrobnicate 12\r\nf 1 2 \\\r\n 3\r\n",
       first},
      // Faces of fewer than three corners give none.
      {std::string(kSquare) + "f 1 2\nf\n", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    ReadOutcome got = obj(c.text);
    EXPECT_EQ(got.error, "") << c.text;
    EXPECT_EQ(got.triangles, c.triangles) << c.text;
  }
}

TEST(ReadObj, ColorsFromTheVerticesElseTheMaterialElseWhite) {
  TempDir dir;
  dir.write("paint.mtl",
            "# materials\nnewmtl red\nKd 1 0 0\nKs 1 1 1\nnewmtl grey one\nKd 0.5\n"
            "newmtl bare\nNs 10\nnewmtl bright\nKd 2 -1 0.25\nnewmtl red\nKd 0 0 1\n");
  dir.write("more.mtl", "newmtl green\nKd 0 1 0\n");
  const std::string lib = "mtllib paint.mtl more.mtl\n";
  const struct {
    std::string text;
    std::array<float, 3> color;
  } cases[] = {
      {lib + "usemtl red\n" + kSquare + "f 1 2 3\n", {1, 0, 0}},
      {lib + "usemtl green\n" + kSquare + "f 1 2 3\n", {0, 1, 0}},
      {lib + "usemtl grey one\n" + kSquare + "f 1 2 3\n", {0.5f, 0.5f, 0.5f}},
      {lib + "usemtl bright\n" + kSquare + "f 1 2 3\n", {1, 0, 0.25f}},
      // A material without Kd, an unknown material, a missing library: white.
      {lib + "usemtl bare\n" + kSquare + "f 1 2 3\n", {1, 1, 1}},
      {lib + "usemtl blue\n" + kSquare + "f 1 2 3\n", {1, 1, 1}},
      {"mtllib missing.mtl\nusemtl red\n" + std::string(kSquare) + "f 1 2 3\n", {1, 1, 1}},
      // The library may come after its use.
      {"usemtl red\n" + std::string(kSquare) + "f 1 2 3\n" + lib, {1, 0, 0}},
      // A later usemtl replaces the earlier one.
      {lib + "usemtl red\nusemtl green\n" + kSquare + "f 1 2 3\n", {0, 1, 0}},
      // Vertex colors: their mean, clamped; they win over the material.
      {lib + "usemtl red\nv 0 0 0 0.2 0 5\nv 1 0 0 0.4 0 5\nv 0 1 0 0.8 -1 5\nf 1 2 3\n",
       {mean3(0.2f, 0.4f, 0.8f), 0, 1}},
      // One corner without a color: the material.
      {lib + "usemtl green\nv 0 0 0\nv 1 0 0 0.4 0 5\nv 0 1 0 0.8 0 1\nf 1 2 3\n", {0, 1, 0}},
  };
  for (const auto& c : cases) {
    ReadOutcome got = obj(c.text, dir.path());
    ASSERT_EQ(got.error, "") << c.text;
    ASSERT_EQ(got.triangles.size(), 1u) << c.text;
    EXPECT_EQ((std::array<float, 3>{got.triangles[0][9], got.triangles[0][10],
                                    got.triangles[0][11]}),
              c.color)
        << c.text;
  }
}

TEST(ReadObj, FaultsAreErrorsWithTheirLine) {
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {"v 0 0\n", "line 1: a vertex needs three numbers"},
      {"v 0 0 x\n", "line 1: a vertex needs three numbers"},
      {"\n\nv 0 0 1e39\n", "line 3: number too large for a float"},
      {std::string(kSquare) + "f 1 2 5\n", "line 5: face names vertex 5 of 4"},
      {std::string(kSquare) + "f 1 2 0\n", "line 5: face names vertex 0 of 4"},
      {std::string(kSquare) + "f -5 1 2\n", "line 5: face names vertex -5 of 4"},
      {std::string(kSquare) + "f 1 2 99999999999999999999999\n",
       "line 5: face names vertex 4611686018427387904 of 4"},
      {std::string(kSquare) + "f 1 2 x\n", "line 5: a face corner must start with a vertex index"},
      {"f 1 2 3\n", "line 1: face names vertex 1 of 0"},
  };
  for (const auto& c : cases) EXPECT_EQ(obj(c.text).error, c.error) << c.text;
}

}  // namespace
