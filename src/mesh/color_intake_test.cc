#include "mesh/color_intake.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "mesh/mesh.h"
#include "mesh/palette.h"
#include "mesh/triangle_intake.h"
#include "mesh/vertex_table.h"
#include "mesh_with_tables.h"

namespace {

using Values = std::array<float, 12>;

/// Triangle `n` of a strip in the plane z = 0 (or, when `flat`, one with its three corners on a
/// line, which the intake drops), in the color `c`.
Values strip_triangle(int n, std::array<float, 3> c, bool flat = false) {
  const float x = static_cast<float>(n);
  return {x, 0, 0, x + 1, 0, 0, x + 2, flat ? 0.0f : 1.0f, 0, c[0], c[1], c[2]};
}

using Intake = MeshWithTables;

/// The mesh's palette and triangles, as text, to compare.
std::string described(const Mesh& mesh) {
  std::string text;
  for (const Vector& c : mesh.palette.entries) {
    uint32_t bits[3];
    std::memcpy(&bits[0], &c.x, 4);
    std::memcpy(&bits[1], &c.y, 4);
    std::memcpy(&bits[2], &c.z, 4);
    text += "color " + std::to_string(bits[0]) + " " + std::to_string(bits[1]) + " " +
            std::to_string(bits[2]) + "\n";
  }
  for (const Triangle& t : mesh.triangles) {
    text += std::to_string(t.vertex[0]) + " " + std::to_string(t.vertex[1]) + " " +
            std::to_string(t.vertex[2]) + " / " + std::to_string(t.color) + "\n";
  }
  return text + "vertices " + std::to_string(mesh.vertices.count()) + "\n";
}

TEST(DeferredColors, TakeInWhatTakingEachTriangleInWholeTakesIn) {
  const std::array<float, 3> red = {1, 0, 0};
  const std::array<float, 3> blue = {0, 0, 1};
  const std::array<float, 3> zero = {0, 0, 0};
  const std::array<float, 3> minus_zero = {-0.0f, 0, 0};
  const std::vector<Values> strip = {
      strip_triangle(0, red),        strip_triangle(1, blue), strip_triangle(2, red, true),
      strip_triangle(3, minus_zero), strip_triangle(4, zero), strip_triangle(5, {0.5f, 0.25f, 1}),
      strip_triangle(6, blue, true), strip_triangle(7, blue), strip_triangle(8, {1, 1, 0.5f}),
      strip_triangle(9, red),
  };
  // The triangles in a few orders, each deferred from a few places: from the first, after some
  // (whose colors are then in the palette already), and after the last (nothing deferred).
  std::vector<std::vector<Values>> orders = {strip, {strip.rbegin(), strip.rend()}};
  std::vector<Values> interleaved;
  for (size_t k = 0; k < strip.size(); ++k) interleaved.push_back(strip[(3 * k) % strip.size()]);
  orders.push_back(interleaved);
  for (size_t o = 0; o < orders.size(); ++o) {
    const std::vector<Values>& order = orders[o];
    Intake whole;
    for (const Values& v : order) add_triangle(whole.mesh, v.data());
    for (size_t from : {size_t{0}, size_t{1}, size_t{4}, order.size()}) {
      Intake later;
      DeferredColors deferred;
      for (size_t k = 0; k < order.size(); ++k) {
        if (k == from) begin_deferring_colors(later.mesh, deferred);
        if (!deferred.deferring) {
          add_triangle(later.mesh, order[k].data());
          continue;
        }
        // The color handed with the triangle is not the one taken in.
        Values v = order[k];
        const float* color = &v[9];
        deferred.colors.insert(deferred.colors.end(), color, color + 3);
        v[9] = v[10] = v[11] = 0.75f;
        add_triangle_without_color(later.mesh, v.data(), deferred);
      }
      take_deferred_colors(later.mesh, deferred);
      EXPECT_FALSE(deferred.deferring);
      EXPECT_EQ(described(later.mesh), described(whole.mesh)) << "order " << o << " from " << from;
    }
  }
}

TEST(DeferredColors, DegenerateTrianglesAreDroppedAndAddNoColor) {
  Intake in;
  DeferredColors deferred;
  begin_deferring_colors(in.mesh, deferred);
  const std::array<float, 3> colors[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  for (int k = 0; k < 3; ++k) {
    const Values v = strip_triangle(k, colors[k], k == 1);
    deferred.colors.insert(deferred.colors.end(), &v[9], &v[12]);
    add_triangle_without_color(in.mesh, v.data(), deferred);
  }
  EXPECT_EQ(deferred.handed, 3u);
  EXPECT_EQ(deferred.dropped, std::vector<uint64_t>{1});
  take_deferred_colors(in.mesh, deferred);
  ASSERT_EQ(in.mesh.triangles.size(), 2u);
  ASSERT_EQ(in.mesh.palette.count(), 2u);
  EXPECT_EQ(in.mesh.palette.entries[0].x, 1.0f);
  EXPECT_EQ(in.mesh.palette.entries[1].z, 1.0f);
  EXPECT_EQ(in.mesh.triangles[0].color, 0u);
  EXPECT_EQ(in.mesh.triangles[1].color, 1u);
}

}  // namespace
