// The split search estimates every cut's cost before costing candidates exactly; these tests
// hold it to a search that costs every cut exactly, on inputs full of ties and near-ties.
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <vector>

#include "conversion_parts.h"
#include "hierarchy/axis_lists.h"
#include "hierarchy/group.h"
#include "hierarchy/hierarchy.h"
#include "hierarchy/split.h"
#include "hierarchy/split_test_support.h"
#include "mesh/triangle_intake.h"

namespace {

/// The first position with the least exactly costed sweep cost, every position costed.
uint32_t exhaustive_position(const Conversion& conv, uint32_t g, int axis) {
  const Group& group = conv.hierarchy.groups[g];
  const uint32_t n = group.triangle_count;
  const int b = (axis + 1) % 3;
  const int c = (axis + 2) % 3;
  const float eb = group.max_corner[b] - group.min_corner[b];
  const float ec = group.max_corner[c] - group.min_corner[c];
  const uint32_t* list = conv.hierarchy.axis_lists[axis].data() + group.begin;
  float best = 1e37f;
  uint32_t position = 0;
  for (uint32_t k = 1; k < n; ++k) {
    float fe = static_cast<float>(
        static_cast<long double>(triangle_max_along(conv.mesh, list[k - 1], axis)) -
        group.min_corner[axis]);
    float be = static_cast<float>(static_cast<long double>(group.max_corner[axis]) -
                                  triangle_min_along(conv.mesh, list[k], axis));
    float fa = static_cast<float>(box_area(eb, ec, fe));
    float ba = static_cast<float>(box_area(eb, ec, be));
    float cost =
        static_cast<float>(static_cast<long double>(n - k) * ba + static_cast<long double>(k) * fa);
    if (cost < best) {
      best = cost;
      position = k;
    }
  }
  return position;
}

/// A root holding `triangles` (nine coordinates each), ordered and bounded as for the search.
void prepare_root(Conversion& conv, const std::vector<std::array<float, 9>>& triangles) {
  conv.console = std::tmpfile();
  begin_conversion(conv, make_settings({}));
  for (const auto& t : triangles) {
    float v[12] = {t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7], t[8], 1, 1, 1};
    add_triangle(conv.mesh, v);
  }
  start_hierarchy(conv.hierarchy, static_cast<uint32_t>(conv.mesh.triangles.size()));
  sort_axis_lists(conv.mesh, conv.hierarchy, conv.hierarchy.root);
  compute_axis_extents(conv.mesh, conv.hierarchy);
  update_group(conv.mesh, conv.hierarchy, conv.hierarchy.root);
}

/// On a root of `triangles`, the search along every axis finds the cut of the exhaustive sweep.
void expect_exhaustive_cuts(const std::vector<std::array<float, 9>>& triangles,
                            const std::string& label) {
  Conversion conv;
  prepare_root(conv, triangles);
  for (int axis = 0; axis < 3; ++axis) {
    AxisSplit split = find_axis_split(conv.settings, conv.hierarchy, conv.hierarchy.root, axis);
    uint32_t expected = exhaustive_position(conv, conv.hierarchy.root, axis);
    EXPECT_EQ(split.found, expected != 0) << label << " axis " << axis;
    if (split.found) {
      EXPECT_EQ(split.position, expected) << label << " axis " << axis;
    }
  }
  std::fclose(conv.console);
}

TEST(SplitEstimate, FindsTheSameCutAsCostingEveryPosition) {
  std::mt19937 random(1234);
  for (int round = 0; round < 400; ++round) {
    // Coordinates on a coarse lattice make many cuts cost exactly the same; a few scales give
    // costs that differ only in their last bits.
    const int lattice = 1 + round % 7;
    const float scale = (round % 3 == 0) ? 1.0f : (round % 3 == 1 ? 1e-3f : 7.77e4f);
    std::uniform_int_distribution<int> coordinate(0, lattice * 4);
    std::uniform_int_distribution<int> size(2, 40 + round);
    std::vector<std::array<float, 9>> triangles;
    const int count = size(random);
    for (int i = 0; i < count; ++i) {
      float x = coordinate(random) * scale / lattice;
      float y = coordinate(random) * scale / lattice;
      float z = coordinate(random) * scale / lattice;
      float s = (1 + coordinate(random)) * scale / lattice;
      triangles.push_back({x, y, z, x + s, y, z, x, y + s, z + (i % 2) * s});
    }
    expect_exhaustive_cuts(triangles, "round " + std::to_string(round));
  }
}

TEST(SplitEstimate, FlatAxesFindTheSameCutAsCostingEveryPosition) {
  // Ribbons: every triangle spans y from 0 to 1 and lies at z = 0 (or at z = 1e38, or spans z
  // from -3e38 to 3e38, whose extent and areas overflow), so the y and z lists are flat: every
  // entry has the same extents there.
  std::mt19937 random(99);
  for (int round = 0; round < 60; ++round) {
    std::uniform_int_distribution<int> step(0, 3);
    const int count = 2 + round * 7;
    const float z_low = round % 3 == 0 ? 0.0f : (round % 3 == 1 ? 1e38f : -3e38f);
    const float z_high = round % 3 == 2 ? 3e38f : z_low;
    std::vector<std::array<float, 9>> triangles;
    float x = 0;
    for (int i = 0; i < count; ++i) {
      x += static_cast<float>(step(random)) * 0.5f;
      triangles.push_back({x, 0, z_low, x + 1, 0, z_high, x + 0.5f, 1, z_low});
    }
    expect_exhaustive_cuts(triangles, "round " + std::to_string(round));
  }
}

TEST(SplitEstimate, IdenticalTrianglesTieAndTheFirstPositionWins) {
  std::vector<std::array<float, 9>> triangles(9, {0, 0, 0, 1, 0, 0, 0, 1, 0});
  Conversion conv;
  prepare_root(conv, triangles);
  for (int axis = 0; axis < 3; ++axis) {
    AxisSplit split = find_axis_split(conv.settings, conv.hierarchy, conv.hierarchy.root, axis);
    ASSERT_TRUE(split.found);
    EXPECT_EQ(split.position, exhaustive_position(conv, conv.hierarchy.root, axis));
    EXPECT_EQ(split.position, 1u);
  }
  std::fclose(conv.console);
}

}  // namespace
