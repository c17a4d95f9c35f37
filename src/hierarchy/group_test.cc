// A leaf's box must be the fold of its triangles' extents in x-list order: the values do not
// depend on the order, but the sign of a zero corner does (of 0.0 and -0.0 the later one stays).
#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <limits>
#include <random>
#include <vector>

#include "conversion_parts.h"
#include "hierarchy/axis_lists.h"
#include "hierarchy/group.h"
#include "hierarchy/hierarchy.h"
#include "hierarchy/split.h"
#include "hierarchy/split_test_support.h"
#include "mesh/triangle_intake.h"

namespace {

/// The box of group `g` folded literally along its x list.
void literal_box(const Conversion& conv, uint32_t g, Vector& lo, Vector& hi) {
  lo = Vector{kEmptyMin, kEmptyMin, kEmptyMin};
  hi = Vector{kEmptyMax, kEmptyMax, kEmptyMax};
  const Group& group = conv.hierarchy.groups[g];
  for (uint32_t p = group.begin; p < group.end; ++p) {
    for (int a = 0; a < 3; ++a) {
      lo[a] = float_min(lo[a], triangle_min_along(conv.mesh, conv.hierarchy.axis_lists[0][p], a));
      hi[a] = float_max(hi[a], triangle_max_along(conv.mesh, conv.hierarchy.axis_lists[0][p], a));
    }
  }
}

/// Rounds of small meshes whose y and z corners are drawn from values with zeros of both signs,
/// and whose x corners start at `x_of(place)` for a place drawn from 0 .. `places`; every leaf's
/// box, before and after one split along y, must be the literal fold.
template <typename XOf>
void expect_literal_boxes(unsigned seed, int places, XOf x_of) {
  std::mt19937 random(seed);
  const float values[] = {-1.0f, -0.0f, 0.0f, 0.0f, -0.0f, 1.0f, 2.0f};
  std::uniform_int_distribution<int> pick(0, 6);
  std::uniform_int_distribution<int> place(0, places);
  for (int round = 0; round < 300; ++round) {
    Conversion conv;
    conv.console = std::tmpfile();
    begin_conversion(conv, make_settings({}));
    const int count = 2 + round % 12;
    for (int i = 0; i < count; ++i) {
      float x = x_of(place(random));
      float v[12] = {x,
                     values[pick(random)],
                     values[pick(random)],
                     x + 1.0f,
                     values[pick(random)],
                     values[pick(random)],
                     x,
                     values[pick(random)] + 3.0f,
                     values[pick(random)],
                     1,
                     1,
                     1};
      add_triangle(conv.mesh, v);
    }
    if (conv.mesh.triangles.size() < 2) {
      std::fclose(conv.console);
      continue;
    }
    start_hierarchy(conv.hierarchy, static_cast<uint32_t>(conv.mesh.triangles.size()));
    sort_axis_lists(conv.mesh, conv.hierarchy, conv.hierarchy.root);
    compute_axis_extents(conv.mesh, conv.hierarchy);
    update_group(conv.mesh, conv.hierarchy, conv.hierarchy.root);
    // Split once along y, so that the halves' x lists are orders that no sort produced.
    AxisSplit split = find_axis_split(conv.settings, conv.hierarchy, conv.hierarchy.root, 1);
    std::vector<uint32_t> groups{conv.hierarchy.root};
    if (split.found) {
      SplitHalves halves = split_group(conv.mesh, conv.hierarchy, conv.console,
                                       LeafCut{conv.hierarchy.root, 1, split.position});
      groups.push_back(halves.front);
      groups.push_back(halves.back);
    }
    for (uint32_t g : groups) {
      if (!conv.hierarchy.groups[g].is_leaf) continue;
      Vector lo;
      Vector hi;
      literal_box(conv, g, lo, hi);
      for (int a = 0; a < 3; ++a) {
        EXPECT_EQ(std::bit_cast<uint32_t>(conv.hierarchy.groups[g].min_corner[a]),
                  std::bit_cast<uint32_t>(lo[a]))
            << "round " << round << " group " << g << " axis " << a;
        EXPECT_EQ(std::bit_cast<uint32_t>(conv.hierarchy.groups[g].max_corner[a]),
                  std::bit_cast<uint32_t>(hi[a]))
            << "round " << round << " group " << g << " axis " << a;
      }
    }
    std::fclose(conv.console);
  }
}

TEST(UpdateGroup, ZeroCornersTakeTheSignOfTheLastTriangleInTheXList) {
  expect_literal_boxes(99, 50, [](int place) { return static_cast<float>(place); });
}

// Least x corners of both signs of zero: places 0 and 1 start at -0.0 and 0.0, the others at -1
// and 1, so most leaves have zero x corners and many have both signs.
TEST(UpdateGroup, ZeroXCornersOfBothSignsTakeTheSignOfTheLastOne) {
  const float starts[] = {-0.0f, 0.0f, -1.0f, 1.0f};
  expect_literal_boxes(7, 3, [&](int place) { return starts[place]; });
}

// The extremes are taken four values at a time, then one by one: the greatest and the least must
// be found wherever they stand, in runs of every length those steps leave over.
TEST(ExtremeValues, FindTheExtremeAtEveryPositionOfEveryLength) {
  EXPECT_EQ(greatest_value(nullptr, 0), kEmptyMax);
  EXPECT_EQ(least_value(nullptr, 0), kEmptyMin);
  std::mt19937 random(5);
  std::uniform_real_distribution<float> value(-1e3f, 1e3f);
  for (uint32_t count = 1; count <= 70; ++count) {
    std::vector<float> values(count);
    for (float& v : values) v = value(random);
    for (uint32_t at = 0; at < count; ++at) {
      std::vector<float> run = values;
      run[at] = 5e3f;
      EXPECT_EQ(greatest_value(run.data(), count), 5e3f) << count << " at " << at;
      run[at] = -5e3f;
      EXPECT_EQ(least_value(run.data(), count), -5e3f) << count << " at " << at;
    }
  }
  // Infinite values and the empty-box values themselves.
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<float> wide(37, 1.0f);
  wide[20] = inf;
  wide[33] = -inf;
  EXPECT_EQ(greatest_value(wide.data(), 37), inf);
  EXPECT_EQ(least_value(wide.data(), 37), -inf);
  std::vector<float> empty_box(19, kEmptyMax);
  EXPECT_EQ(greatest_value(empty_box.data(), 19), kEmptyMax);
}

}  // namespace
