#include "mesh/triangle_intake.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "mesh/mesh.h"
#include "mesh/palette.h"
#include "mesh/vertex_table.h"

namespace {

/// An empty mesh, fed triangles one at a time.
struct Intake {
  Mesh mesh;
  Intake() {
    create_palette(mesh.palette);
    create_vertex_table(mesh.vertices, mesh.vertex_hash);
  }
  void add(std::initializer_list<float> corners, float r = 1, float g = 1, float b = 1) {
    float v[12];
    int i = 0;
    for (float c : corners) v[i++] = c;
    v[9] = r;
    v[10] = g;
    v[11] = b;
    add_triangle(mesh, v);
  }
  std::vector<uint32_t> corners(size_t t) const {
    const Triangle& tri = mesh.triangles.at(t);
    return {tri.vertex[0], tri.vertex[1], tri.vertex[2]};
  }
};

using Corners = std::vector<uint32_t>;

TEST(AddTriangle, SharedCornersShareIndicesInOrderOfAppearance) {
  Intake in;
  // A = (0,0,0), B = (1,0,0), C = (0,1,0), D = (1,1,0): (A, B, C) then (B, D, A).
  in.add({0, 0, 0, 1, 0, 0, 0, 1, 0});
  in.add({1, 0, 0, 1, 1, 0, 0, 0, 0});
  // (C, B, A): the same three vertices, a triangle of its own.
  in.add({0, 1, 0, 1, 0, 0, 0, 0, 0});
  ASSERT_EQ(in.mesh.triangles.size(), 3u);
  EXPECT_EQ(in.corners(0), (Corners{0, 1, 2}));
  EXPECT_EQ(in.corners(1), (Corners{1, 3, 0}));
  EXPECT_EQ(in.corners(2), (Corners{2, 1, 0}));
  EXPECT_EQ(in.mesh.vertices.count(), 4u);
}

TEST(AddTriangle, TheSameTriangleTwiceIsStoredTwice) {
  Intake in;
  in.add({0, 0, 0, 1, 0, 0, 0, 1, 0}, 1, 0, 0);
  in.add({0, 0, 0, 1, 0, 0, 0, 1, 0}, 1, 0, 0);
  ASSERT_EQ(in.mesh.triangles.size(), 2u);
  EXPECT_EQ(in.corners(0), in.corners(1));
  EXPECT_EQ(in.mesh.triangles[1].color, 0);
  EXPECT_EQ(in.mesh.vertices.count(), 3u);
}

TEST(AddTriangle, DegenerateTrianglesLeaveEveryTableUnchanged) {
  Intake in;
  in.add({0, 0, 0, 1, 0, 0, 0, 1, 0}, 1, 1, 1);
  // Two equal corners with a new third one, collinear corners, vanishing edges: each with a
  // color of its own that must not enter the palette.
  in.add({0, 0, 0, 0, 0, 0, 7, 8, 9}, 0, 0, 1);
  in.add({5, 5, 5, 6, 6, 6, 7, 7, 7}, 0, 1, 0);
  in.add({0, 0, 0, 1e-30f, 0, 0, 0, 1e-30f, 0}, 1, 0, 1);
  EXPECT_EQ(in.mesh.triangles.size(), 1u);
  EXPECT_EQ(in.mesh.vertices.count(), 3u);
  EXPECT_EQ(in.mesh.palette.count(), 1u);
  // The next color seen on a kept triangle takes the next index.
  in.add({2, 0, 0, 3, 0, 0, 2, 1, 0}, 0, 1, 0);
  EXPECT_EQ(in.mesh.triangles.back().color, 1);
  EXPECT_EQ(in.corners(1), (Corners{3, 4, 5}));
}

TEST(AddTriangle, ColorsTakeIndicesInOrderOfFirstAppearance) {
  Intake in;
  const float blue[3] = {0, 0, 1}, red[3] = {1, 0, 0}, green[3] = {0, 1, 0};
  const float* order[] = {blue, red, blue, green};
  for (int i = 0; i < 4; ++i) {
    float x = static_cast<float>(2 * i);
    in.add({x, 0, 0, x + 1, 0, 0, x, 1, 0}, order[i][0], order[i][1], order[i][2]);
  }
  std::vector<uint32_t> colors;
  for (const Triangle& t : in.mesh.triangles) colors.push_back(t.color);
  EXPECT_EQ(colors, (std::vector<uint32_t>{0, 1, 0, 2}));
}

}  // namespace
