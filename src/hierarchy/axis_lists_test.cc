#include "hierarchy/axis_lists.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "hierarchy/axis_lists_test_support.h"
#include "hierarchy/group.h"
#include "hierarchy/hierarchy.h"
#include "mesh/triangle_intake.h"

namespace {

/// A triangle whose centroid along `axis` is exactly `key` (corners key-1, key, key+1 there) and
/// whose place along the next axis is `offset`, so that no two of a test's triangles coincide.
Corners keyed(int axis, float key, float offset) {
  Corners c{};
  const float along[3] = {key - 1, key, key + 1};
  for (int k = 0; k < 3; ++k) {
    c[3 * k + axis] = along[k];
    c[3 * k + (axis + 1) % 3] = offset + (k == 2 ? 1.0f : 0.0f);
    c[3 * k + (axis + 2) % 3] = k == 1 ? 1.0f : 0.0f;
  }
  return c;
}

TEST(CentroidKey, AddsTheFirstTwoThenTheThirdAndDividesOnce) {
  struct Case {
    Corners corners;
    int axis;
    float key;
  };
  const Case cases[] = {
      {{1, 0, 0, 2, 0, 0, 3, 1, 0}, 0, 2.0f},
      {{1, 0, 0, 2, 0, 0, 3, 1, 0}, 1, 1.0f / 3},
      {{0, 0, -6, 1, 0, 3, 0, 1, 0}, 2, -1.0f},
      // 1e8 + 1 is not a float, but the sum is carried in extended precision: (1e8 + 1 - 1e8) / 3.
      {{1e8f, 0, 0, 1, 0, 0, -1e8f, 1, 0}, 0, 1.0f / 3},
  };
  for (const Case& tc : cases) {
    Intake in({tc.corners});
    ASSERT_EQ(in.conv.mesh.triangles.size(), 1u);
    EXPECT_EQ(centroid_key(in.conv.mesh, 0, tc.axis), tc.key)
        << tc.corners[0] << " axis " << tc.axis;
  }
}

TEST(ComputeTriangleExtents, LeastAndGreatestCornerAlongEachAxis) {
  struct Case {
    Corners corners;
    float lo[3];
    float hi[3];
  };
  const Case cases[] = {
      {{3, -1, 0, 1, 4, 2, 2, 0, -5}, {1, -1, -5}, {3, 4, 2}},
      {{0, 0, 0, 0, 1, 0, 7, 0, 0}, {0, 0, 0}, {7, 1, 0}},
      {{-2, 5, 1, -2, 5, 3, -1, 6, 1}, {-2, 5, 1}, {-1, 6, 3}},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.corners[0]);
    Intake in({tc.corners});
    compute_axis_extents(in.conv.mesh, in.conv.hierarchy);
    update_group(in.conv.mesh, in.conv.hierarchy, in.conv.hierarchy.root);
    const Group& root = in.conv.hierarchy.groups[in.conv.hierarchy.root];
    for (int a = 0; a < 3; ++a) {
      EXPECT_EQ(triangle_min_along(in.conv.mesh, 0, a), tc.lo[a]) << a;
      EXPECT_EQ(triangle_max_along(in.conv.mesh, 0, a), tc.hi[a]) << a;
      // A leaf of one triangle has that triangle's own extents as its box.
      EXPECT_EQ(root.min_corner[a], tc.lo[a]) << a;
      EXPECT_EQ(root.max_corner[a], tc.hi[a]) << a;
    }
  }
}

TEST(SortAxisLists, TiesEndWhereThePivotMovesThem) {
  struct Case {
    std::vector<float> keys;
    std::vector<uint32_t> order;  // triangle numbers, A = 0, B = 1, ...
  };
  const Case cases[] = {
      {{2, 1, 2, 1}, {3, 1, 2, 0}},        // D, B, C, A
      {{5, 3, 5, 3, 5}, {3, 1, 2, 0, 4}},  // D, B, C, A, E
      {{3, 2, 1}, {2, 1, 0}},
      {{2, 3, 1}, {2, 0, 1}},
      {{4, 4, 4}, {0, 1, 2}},
      {{1, 2, 3, 4}, {0, 1, 2, 3}},
      {{2, 1}, {1, 0}},
      {{7}, {0}},
  };
  for (int axis = 0; axis < 3; ++axis) {
    for (const Case& tc : cases) {
      std::vector<Corners> triangles;
      for (size_t i = 0; i < tc.keys.size(); ++i) {
        triangles.push_back(keyed(axis, tc.keys[i], 10.0f * static_cast<float>(i)));
      }
      Intake in(triangles);
      sort_axis_lists(in.conv.mesh, in.conv.hierarchy, in.conv.hierarchy.root);
      std::string trace = "axis " + std::to_string(axis) + " keys";
      for (float k : tc.keys) trace += " " + std::to_string(k);
      EXPECT_EQ(in.list(axis), tc.order) << trace;
    }
  }
}

TEST(SortAxisLists, EachListFollowsItsOwnAxis) {
  // Centroids (3,1,2), (1,2,3), (2,3,1) in input order; corners off the centroid by (1,0,0),
  // (0,1,0) and (-1,-1,0).
  std::vector<Corners> triangles;
  for (const auto& k : {std::array<float, 3>{3, 1, 2}, {1, 2, 3}, {2, 3, 1}}) {
    triangles.push_back({k[0] + 1, k[1], k[2], k[0], k[1] + 1, k[2], k[0] - 1, k[1] - 1, k[2]});
  }
  Intake in(triangles);
  ASSERT_EQ(in.conv.mesh.triangles.size(), 3u);
  sort_axis_lists(in.conv.mesh, in.conv.hierarchy, in.conv.hierarchy.root);
  EXPECT_EQ(in.list(0), (std::vector<uint32_t>{1, 2, 0}));
  EXPECT_EQ(in.list(1), (std::vector<uint32_t>{0, 1, 2}));
  EXPECT_EQ(in.list(2), (std::vector<uint32_t>{2, 0, 1}));
}

TEST(SortAxisLists, AnEmptyRootStaysEmpty) {
  Intake in({});
  sort_axis_lists(in.conv.mesh, in.conv.hierarchy, in.conv.hierarchy.root);
  for (int axis = 0; axis < 3; ++axis) EXPECT_TRUE(in.list(axis).empty());
}

}  // namespace
