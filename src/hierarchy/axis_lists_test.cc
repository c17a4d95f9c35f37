#include "hierarchy/axis_lists.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "conversion_parts.h"
#include "hierarchy/group.h"
#include "hierarchy/hierarchy.h"
#include "mesh/triangle_intake.h"
#include "parallel/executor.h"

namespace {

using Corners = std::array<float, 9>;

/// A conversion that has taken in `triangles` (white), in this order.
struct Intake {
  explicit Intake(const std::vector<Corners>& triangles) {
    begin_test_conversion(conv, PreviewMode::kNone, false, 0.0f);
    for (const Corners& t : triangles) {
      const float values[12] = {t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7], t[8], 1, 1, 1};
      add_triangle(conv.mesh, values);
    }
    start_hierarchy(conv.hierarchy, static_cast<uint32_t>(conv.mesh.triangles.size()));
  }
  std::vector<uint32_t> list(int axis) const { return conv.hierarchy.axis_lists[axis]; }

  TestConversion conv;
};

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

TEST(OrderAxisLists, EveryThreadCountGivesTheListsAndExtentsOfOne) {
  // On several threads each list is cut into runs by its first partition steps, and the runs of
  // the three lists are ordered at the same time. Inputs: coarse random coordinates (many tied
  // keys), y rising with a few entries out of place, y falling (every step lopsided), y all equal,
  // y already in order, y rising then falling, y random and nearly distinct. Large enough that
  // each list is cut more than once.
  std::mt19937 random(11);
  std::uniform_int_distribution<int> coordinate(-40, 40);
  std::uniform_real_distribution<float> fine(-1000.0f, 1000.0f);
  const int count = 40000;
  auto make = [&](auto y_of) {
    std::vector<Corners> triangles;
    for (int i = 0; i < count; ++i) {
      Corners c;
      for (float& v : c) v = static_cast<float>(coordinate(random)) / 4;
      const float y = y_of(i);
      c[1] = y;
      c[4] = y + 1;
      c[7] = y + static_cast<float>(i % 3);
      triangles.push_back(c);
    }
    return triangles;
  };
  const std::vector<std::pair<const char*, std::vector<Corners>>> inputs = {
      {"coarse", make([&](int) { return static_cast<float>(coordinate(random)) / 4; })},
      {"rising, a few out of place",
       make([&](int i) { return static_cast<float>(i % 97 == 0 ? count - i : i); })},
      {"falling", make([&](int i) { return static_cast<float>(count - i); })},
      {"all equal", make([&](int) { return 1.0f; })},
      {"in order", make([&](int i) { return static_cast<float>(i); })},
      {"organ pipe", make([&](int i) { return static_cast<float>(std::min(i, count - i)); })},
      {"random", make([&](int) { return fine(random); })},
  };
  // Ways of ordering on the executor's threads: alone, beside other work (a preparation, then
  // pieces, then its finish), beside other work whose preparation fails (its failure is kept for
  // the caller, its pieces and finish are not run, the ordering completes), and beside other work
  // whose finish fails (kept likewise); alone on 1 to 8 threads, beside other work on one thread,
  // two and more. The pieces and the finish come once the lists are in order and before any
  // extent is made, so that the other work's tables and the extents never take memory at once.
  enum Way { kAlone, kBesideWork, kBesideFailure, kFinishFailure };
  std::vector<std::pair<unsigned, Way>> runs;
  for (unsigned threads = 1; threads <= 8; ++threads) runs.push_back({threads, kAlone});
  for (unsigned threads : {2u, 5u}) {
    runs.push_back({threads, kBesideWork});
    runs.push_back({threads, kBesideFailure});
    runs.push_back({threads, kFinishFailure});
  }
  runs.push_back({1, kBesideWork});
  for (const auto& [name, triangles] : inputs) {
    Intake reference(triangles);
    sort_axis_lists(reference.conv.mesh, reference.conv.hierarchy, reference.conv.hierarchy.root);
    compute_axis_extents(reference.conv.mesh, reference.conv.hierarchy);
    for (const auto& [threads, way] : runs) {
      Intake two(triangles);
      ASSERT_GT(two.conv.mesh.triangles.size(), 30000u) << name;
      Executor executor(threads);
      const std::string label = std::string(name) + ", way " + std::to_string(way) + ", " +
                                std::to_string(threads) + " threads";
      std::atomic<int> prepared{0};
      std::atomic<int> pieces_run{0};
      std::atomic<int> pieces_before_lists{0};
      std::atomic<int> pieces_beside_extents{0};
      int finished = 0;
      int pieces_at_finish = -1;
      bool extents_at_finish = true;
      std::exception_ptr beside_failure;
      if (way == kAlone) {
        order_axis_lists(two.conv.mesh, two.conv.hierarchy, &executor);
      } else {
        const Hierarchy& hierarchy = two.conv.hierarchy;
        auto any_extents = [&] {
          for (int a = 0; a < 3; ++a) {
            if (!hierarchy.extents.lo[a].empty() || !hierarchy.extents.hi[a].empty()) return true;
          }
          return false;
        };
        BesideWork beside{[&] {
                            ++prepared;
                            if (way == kBesideFailure) throw std::runtime_error("first");
                          },
                          [] { return size_t{7}; },
                          [&](size_t) {
                            ++pieces_run;
                            for (int a = 0; a < 3; ++a) {
                              if (hierarchy.axis_lists[a] != reference.list(a)) {
                                ++pieces_before_lists;
                              }
                            }
                            if (any_extents()) ++pieces_beside_extents;
                          },
                          [&] {
                            ++finished;
                            pieces_at_finish = pieces_run;
                            extents_at_finish = any_extents();
                            if (way == kFinishFailure) throw std::runtime_error("last");
                          }};
        order_axis_lists(two.conv.mesh, two.conv.hierarchy, &executor, &beside, &beside_failure);
        EXPECT_EQ(prepared, 1) << label;
        EXPECT_EQ(pieces_run, way == kBesideFailure ? 0 : 7) << label;
        // On one thread the other work comes before the ordering.
        if (threads > 1) {
          EXPECT_EQ(pieces_before_lists, 0) << label;
        }
        EXPECT_EQ(pieces_beside_extents, 0) << label;
        EXPECT_EQ(finished, way == kBesideFailure ? 0 : 1) << label;
        if (way != kBesideFailure) {
          EXPECT_EQ(pieces_at_finish, 7) << label;
          EXPECT_FALSE(extents_at_finish) << label;
        }
        EXPECT_EQ(beside_failure != nullptr, way != kBesideWork) << label;
      }
      for (int a = 0; a < 3; ++a) {
        EXPECT_EQ(two.list(a), reference.list(a)) << label << ", axis " << a;
        EXPECT_EQ(two.conv.hierarchy.extents.lo[a], reference.conv.hierarchy.extents.lo[a])
            << label << ", axis " << a;
        EXPECT_EQ(two.conv.hierarchy.extents.hi[a], reference.conv.hierarchy.extents.hi[a])
            << label << ", axis " << a;
      }
      // The extents are those of each list's own entries, in list order.
      for (int a = 0; a < 3; ++a) {
        for (size_t p = 0; p < two.list(a).size(); p += 997) {
          EXPECT_EQ(two.conv.hierarchy.extents.lo[a][p],
                    triangle_min_along(two.conv.mesh, two.list(a)[p], a));
          EXPECT_EQ(two.conv.hierarchy.extents.hi[a][p],
                    triangle_max_along(two.conv.mesh, two.list(a)[p], a));
        }
      }
    }
  }
}

}  // namespace
