#include "hierarchy/split.h"
#include "hierarchy/split_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "conversion_parts.h"
#include "hierarchy/axis_lists.h"
#include "hierarchy/group.h"
#include "hierarchy/group_cost.h"
#include "hierarchy/hierarchy.h"
#include "mesh/triangle_intake.h"

namespace {

/// One conversion held in memory: triangles go through the intake, then the converter's own
/// steps before writing (ordering, triangle extents, root bounds, cost, optimizer, cost). The
/// console is captured so that the progress lines can be read back.
class OptimizerRun {
 public:
  explicit OptimizerRun(bool box_bounds = false) {
    console_ = open_memstream(&text_, &size_);
    begin_conversion(conv, make_settings({.box_bounds = box_bounds}));
    conv.console = console_;
  }
  ~OptimizerRun() {
    std::fclose(console_);
    std::free(text_);
  }
  OptimizerRun(const OptimizerRun&) = delete;
  OptimizerRun& operator=(const OptimizerRun&) = delete;

  void add(float x1, float y1, float z1, float x2, float y2, float z2, float x3, float y3,
           float z3) {
    const float values[12] = {x1, y1, z1, x2, y2, z2, x3, y3, z3, 1.0f, 1.0f, 1.0f};
    add_triangle(conv.mesh, values);
  }
  /// The unit right triangle T(x): corners (x,0,0), (x+1,0,0), (x,1,0).
  void add_t(float x) { add(x, 0, 0, x + 1, 0, 0, x, 1, 0); }
  /// Corners (x,0,0), (x+s,0,0), (x,1,0).
  void add_wide(float x, float s) { add(x, 0, 0, x + s, 0, 0, x, 1, 0); }

  /// Orders the root's lists and bounds the root, as the converter does before optimizing.
  void prepare() {
    start_hierarchy(conv.hierarchy, static_cast<uint32_t>(conv.mesh.triangles.size()));
    sort_axis_lists(conv.mesh, conv.hierarchy, conv.hierarchy.root);
    compute_axis_extents(conv.mesh, conv.hierarchy);
    update_group(conv.mesh, conv.hierarchy, conv.hierarchy.root);
  }
  void optimize() {
    prepare();
    conv.cost_before = group_cost(conv.settings, conv.hierarchy, conv.hierarchy.root);
    split_greedily({conv.mesh, conv.settings, conv.console}, conv.hierarchy, conv.hierarchy.root);
    conv.cost_after = group_cost(conv.settings, conv.hierarchy, conv.hierarchy.root);
  }
  std::string console() {
    std::fflush(console_);
    return std::string(text_, size_);
  }

  Conversion conv;

 private:
  std::FILE* console_ = nullptr;
  char* text_ = nullptr;
  size_t size_ = 0;
};

/// The tree's shape: a leaf is its triangle count, a group with children is "(" its children ")".
std::string shape(const Conversion& conv, uint32_t g) {
  const Group& group = conv.hierarchy.groups[g];
  if (group.is_leaf) return std::to_string(group.triangle_count);
  std::string s = "(";
  for (uint32_t c = group.first_child; c != kNoGroup; c = conv.hierarchy.groups[c].next_sibling) {
    if (s.size() > 1) s += ' ';
    s += shape(conv, c);
  }
  return s + ")";
}

std::vector<uint32_t> children_of(const Conversion& conv, uint32_t g) {
  std::vector<uint32_t> out;
  for (uint32_t c = conv.hierarchy.groups[g].first_child; c != kNoGroup;
       c = conv.hierarchy.groups[c].next_sibling) {
    out.push_back(c);
  }
  return out;
}

std::vector<uint32_t> run_of(const Conversion& conv, uint32_t g, int axis) {
  const Group& group = conv.hierarchy.groups[g];
  return std::vector<uint32_t>(conv.hierarchy.axis_lists[axis].begin() + group.begin,
                               conv.hierarchy.axis_lists[axis].begin() + group.end);
}

std::vector<uint32_t> sorted(std::vector<uint32_t> v) {
  std::sort(v.begin(), v.end());
  return v;
}

/// Checks every group below the root: a leaf's three lists hold the same triangles, each in its
/// own key order, and its box is the union of its triangles; a group with children has at least
/// two, counts that add up, a box that is the union of theirs, and children that cover its run of
/// the lists in sibling order and name it as their parent.
void expect_consistent_tree(const Conversion& conv) {
  std::vector<uint32_t> pending{conv.hierarchy.root};
  uint32_t leaf_triangles = 0;
  while (!pending.empty()) {
    const uint32_t g = pending.back();
    pending.pop_back();
    const Group& group = conv.hierarchy.groups[g];
    SCOPED_TRACE("group " + std::to_string(g));
    Vector lo{kEmptyMin, kEmptyMin, kEmptyMin};
    Vector hi{kEmptyMax, kEmptyMax, kEmptyMax};
    if (group.is_leaf) {
      EXPECT_EQ(group.child_count, 0u);
      EXPECT_EQ(group.triangle_count, group.end - group.begin);
      leaf_triangles += group.triangle_count;
      const std::vector<uint32_t> members = sorted(run_of(conv, g, 0));
      for (int a = 0; a < 3; ++a) {
        const std::vector<uint32_t> run = run_of(conv, g, a);
        EXPECT_EQ(sorted(run), members) << "axis " << a;
        for (size_t i = 1; i < run.size(); ++i) {
          EXPECT_LE(centroid_key(conv.mesh, run[i - 1], a), centroid_key(conv.mesh, run[i], a))
              << "axis " << a << " entry " << i;
        }
        for (uint32_t t : run) {
          lo[a] = std::min(lo[a], triangle_min_along(conv.mesh, t, a));
          hi[a] = std::max(hi[a], triangle_max_along(conv.mesh, t, a));
        }
      }
    } else {
      const std::vector<uint32_t> kids = children_of(conv, g);
      EXPECT_GE(kids.size(), 2u);
      EXPECT_EQ(group.child_count, kids.size());
      uint32_t sum = 0;
      uint32_t next_begin = group.begin;
      for (uint32_t c : kids) {
        const Group& child = conv.hierarchy.groups[c];
        EXPECT_EQ(child.parent, g);
        EXPECT_EQ(child.begin, next_begin);
        next_begin = child.end;
        sum += child.triangle_count;
        for (int a = 0; a < 3; ++a) {
          lo[a] = std::min(lo[a], child.min_corner[a]);
          hi[a] = std::max(hi[a], child.max_corner[a]);
        }
        pending.push_back(c);
      }
      EXPECT_EQ(next_begin, group.end);
      EXPECT_EQ(group.triangle_count, sum);
    }
    for (int a = 0; a < 3; ++a) {
      EXPECT_EQ(group.min_corner[a], lo[a]) << "axis " << a;
      EXPECT_EQ(group.max_corner[a], hi[a]) << "axis " << a;
    }
  }
  EXPECT_EQ(leaf_triangles, conv.mesh.triangles.size());
}

uint32_t count_groups(const Conversion& conv) {
  uint32_t count = 0;
  std::vector<uint32_t> pending{conv.hierarchy.root};
  while (!pending.empty()) {
    const uint32_t g = pending.back();
    pending.pop_back();
    ++count;
    for (uint32_t c : children_of(conv, g)) pending.push_back(c);
  }
  return count;
}

std::string progress_lines(const std::vector<int>& counts) {
  std::string s;
  for (int n : counts) s += "Optimizing (Bounds = " + std::to_string(n) + ")  \r";
  return s;
}

// ---------------------------------------------------------------------------------------------
// Rows of unit triangles T(0), T(2), ..., T(2n-2).

struct RowCase {
  int triangles;
  bool box_bounds;
  const char* shape;
  uint32_t bounding_shapes;
  float cost_after;
  /// Group counts printed after each split, in the order the splits are made.
  std::vector<int> progress;
};

const std::string kEightPairs = "((4 4) (4 4) (4 4) (4 4) (4 4) (4 4) (4 4) (4 4))";

const RowCase kRows[] = {
    // Deepened into two leaves of four; each leaf's widening value (about 0.53) does not pay.
    {8, false, "(4 4)", 3, 6.9333334f, {3}},
    // With boxes a shape costs 3.6 and the eight are not worth splitting.
    {8, true, "8", 1, 8.0f, {}},
    // Deepened into 8 + 8, each half then widened into 4 + 4 beside it.
    {16, false, "(4 4 4 4)", 5, 10.012903f, {3, 4, 5}},
    // 32 + 32, each widened twice into groups of 8 (widen_count 2), which are then deepened.
    {64,
     false,
     kEightPairs.c_str(),
     25,
     19.351179f,
     {3, 4, 5, 7, 9, 10, 12, 14, 15, 16, 18, 20, 21, 23, 25}},
};

class TriangleRow : public ::testing::TestWithParam<RowCase> {};

TEST_P(TriangleRow, TreeCountsCostsAndProgress) {
  const RowCase& row = GetParam();
  OptimizerRun c(row.box_bounds);
  for (int i = 0; i < row.triangles; ++i) c.add_t(2.0f * i);
  c.optimize();

  EXPECT_EQ(shape(c.conv, c.conv.hierarchy.root), row.shape);
  EXPECT_EQ(c.conv.hierarchy.bounding_shape_count, row.bounding_shapes);
  EXPECT_EQ(count_groups(c.conv), row.bounding_shapes);
  EXPECT_EQ(c.conv.cost_before, static_cast<float>(row.triangles));
  EXPECT_EQ(c.conv.cost_after, row.cost_after);
  EXPECT_EQ(c.console(), progress_lines(row.progress));
  expect_consistent_tree(c.conv);
}

TEST_P(TriangleRow, SiblingsFollowEachOtherAlongX) {
  const RowCase& row = GetParam();
  OptimizerRun c(row.box_bounds);
  // Taken in from right to left, so that only the ordering puts them in x order.
  for (int i = row.triangles - 1; i >= 0; --i) c.add_t(2.0f * i);
  c.optimize();
  // Every leaf holds consecutive triangles, and a depth-first walk in sibling order meets the
  // leaves from left to right: T(0) first, then each leaf starts 2 past the last one's end.
  std::vector<uint32_t> pending{c.conv.hierarchy.root};
  float next_x = 0.0f;
  while (!pending.empty()) {
    const uint32_t g = pending.back();
    pending.pop_back();
    const Group& group = c.conv.hierarchy.groups[g];
    if (!group.is_leaf) {
      std::vector<uint32_t> kids = children_of(c.conv, g);
      for (size_t i = kids.size(); i-- > 0;) pending.push_back(kids[i]);
      continue;
    }
    EXPECT_EQ(group.min_corner.x, next_x);
    EXPECT_EQ(group.max_corner.x, next_x + 2.0f * group.triangle_count - 1.0f);
    next_x += 2.0f * group.triangle_count;
  }
  EXPECT_EQ(next_x, 2.0f * row.triangles);
}

INSTANTIATE_TEST_SUITE_P(Rows, TriangleRow, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<RowCase>& param) {
                           return std::to_string(param.param.triangles) +
                                  (param.param.box_bounds ? "Boxes" : "Ellipsoids");
                         });

TEST(OptimizeGroup, FrontHalvesAreSplitBeforeBackHalves) {
  // 32 triangles T(0) .. T(62), then 16 more T(80) .. T(110). The root is deepened into the two
  // runs (3). The front run goes first: widened into 16 + 16 (4), its front widened into 8 + 8
  // (5), which now have widen_count 2 and are deepened (7, 9), then its back 16 likewise (10, 12,
  // 14). Only then is the back run widened into 8 + 8 (15). Back halves first would print
  // 3, 4, 5, 6, 8, ...
  OptimizerRun c;
  for (int i = 0; i < 32; ++i) c.add_t(2.0f * i);
  for (int i = 0; i < 16; ++i) c.add_t(80.0f + 2.0f * i);
  c.optimize();
  EXPECT_EQ(shape(c.conv, c.conv.hierarchy.root), "((4 4) (4 4) (4 4) (4 4) 8 8)");
  EXPECT_EQ(c.console(), progress_lines({3, 4, 5, 7, 9, 10, 12, 14, 15}));
  expect_consistent_tree(c.conv);
}

TEST(FindAxisSplit, AcrossTheRowTheOtherAxesOfferOneOrTwoShapeCosts) {
  OptimizerRun c;
  for (int i = 0; i < 16; ++i) c.add_t(2.0f * i);
  c.prepare();
  // The root may only be deepened: nothing is gained across the row, two shapes are charged.
  for (int axis : {1, 2}) {
    const AxisSplit s =
        find_axis_split(c.conv.settings, c.conv.hierarchy, c.conv.hierarchy.root, axis);
    ASSERT_TRUE(s.found) << axis;
    EXPECT_EQ(s.cost_change, 3.2f) << axis;
  }
  const AxisSplit along =
      find_axis_split(c.conv.settings, c.conv.hierarchy, c.conv.hierarchy.root, 0);
  ASSERT_TRUE(along.found);
  EXPECT_EQ(along.position, 8u);
  // 2 x 1.6f + (8 x 30 + 8 x 30) / 62 - 16
  EXPECT_EQ(along.cost_change, -5.05806446f);

  split_greedily({c.conv.mesh, c.conv.settings, c.conv.console}, c.conv.hierarchy,
                 c.conv.hierarchy.root);
  // The four leaves have parents and widen_count 1: one more shape is all that a cut changes.
  for (uint32_t leaf : children_of(c.conv, c.conv.hierarchy.root)) {
    ASSERT_TRUE(c.conv.hierarchy.groups[leaf].is_leaf);
    EXPECT_EQ(c.conv.hierarchy.groups[leaf].widen_count, 1);
    for (int axis : {1, 2}) {
      const AxisSplit s = find_axis_split(c.conv.settings, c.conv.hierarchy, leaf, axis);
      ASSERT_TRUE(s.found);
      EXPECT_EQ(s.cost_change, 1.6f) << "leaf " << leaf << " axis " << axis;
    }
    EXPECT_GT(find_axis_split(c.conv.settings, c.conv.hierarchy, leaf, 0).cost_change, 0.0f);
  }
}

// ---------------------------------------------------------------------------------------------
// The sweep judges a cut by its two neighbours only.

TEST(FindAxisSplit, SweepPicksItsPositionAndTheExactCostPricesIt) {
  OptimizerRun c;
  // x ranges [0,2] [1,5] [2,4] [3,4] [6,7] [11,17]; root box area 34.
  const float xs[][2] = {{0, 2}, {1, 4}, {2, 2}, {3, 1}, {6, 1}, {11, 6}};
  for (const auto& t : xs) c.add_wide(t[0], t[1]);
  c.prepare();
  ASSERT_EQ(c.conv.hierarchy.groups[c.conv.hierarchy.root].area, 34.0f);

  // The sweep rates the cut after the fourth at 76 (neighbours reach 4 and start at 6) and after
  // the fifth at 82; the fourth wins and is costed over its whole runs: 2 x 22 + 4 x 10 = 84. A
  // search that costed every cut over whole runs would take the fifth (82, value -0.388).
  const AxisSplit s = find_axis_split(c.conv.settings, c.conv.hierarchy, c.conv.hierarchy.root, 0);
  ASSERT_TRUE(s.found);
  EXPECT_EQ(s.position, 4u);
  // 84 / 34 + 2 x 1.6f - 6 rounded once, with 1.6f = 1.60000002384: -0.3294117170 (it would be
  // -0.3294117647 with a shape cost of exactly 1.6).
  EXPECT_EQ(s.cost_change, -0.329411715f);

  c.conv.cost_before = group_cost(c.conv.settings, c.conv.hierarchy, c.conv.hierarchy.root);
  split_greedily({c.conv.mesh, c.conv.settings, c.conv.console}, c.conv.hierarchy,
                 c.conv.hierarchy.root);
  c.conv.cost_after = group_cost(c.conv.settings, c.conv.hierarchy, c.conv.hierarchy.root);
  EXPECT_EQ(shape(c.conv, c.conv.hierarchy.root), "(4 2)");
  const std::vector<uint32_t> halves = children_of(c.conv, c.conv.hierarchy.root);
  ASSERT_EQ(halves.size(), 2u);
  EXPECT_EQ(c.conv.hierarchy.groups[halves[0]].area, 10.0f);
  EXPECT_EQ(c.conv.hierarchy.groups[halves[0]].max_corner.x, 5.0f);
  EXPECT_EQ(c.conv.hierarchy.groups[halves[1]].area, 22.0f);
  EXPECT_EQ(c.conv.hierarchy.groups[halves[1]].min_corner.x, 6.0f);
  EXPECT_EQ(c.conv.hierarchy.bounding_shape_count, 3u);
  EXPECT_EQ(c.conv.cost_before, 6.0f);
  EXPECT_EQ(c.conv.cost_after, 5.670588f);
  expect_consistent_tree(c.conv);
}

TEST(FindAxisSplit, EqualSweepCostsKeepTheLowestPosition) {
  // T(0), T(2), T(4): the cuts after the first and after the second both cost 14.
  OptimizerRun c;
  for (float x : {0.0f, 2.0f, 4.0f}) c.add_t(x);
  c.prepare();
  const AxisSplit s = find_axis_split(c.conv.settings, c.conv.hierarchy, c.conv.hierarchy.root, 0);
  ASSERT_TRUE(s.found);
  EXPECT_EQ(s.position, 1u);
  // 14 / 10 + 3.2 - 3
  EXPECT_NEAR(s.cost_change, 1.6f, 1e-6);
}

TEST(FindAxisSplit, ChangesNothing) {
  OptimizerRun c;
  const float xs[][2] = {{0, 2}, {1, 4}, {2, 2}, {3, 1}, {6, 1}, {11, 6}};
  for (const auto& t : xs) c.add_wide(t[0], t[1]);
  c.prepare();
  const Conversion before = c.conv;
  for (int axis = 0; axis < 3; ++axis)
    find_axis_split(c.conv.settings, c.conv.hierarchy, c.conv.hierarchy.root, axis);
  EXPECT_EQ(c.conv.hierarchy.axis_lists, before.hierarchy.axis_lists);
  EXPECT_EQ(c.conv.hierarchy.groups.size(), before.hierarchy.groups.size());
  EXPECT_EQ(c.conv.hierarchy.bounding_shape_count, before.hierarchy.bounding_shape_count);
  EXPECT_EQ(c.console(), "");
}

// ---------------------------------------------------------------------------------------------
// When a split is made.

/// Four triangles at x = 0, 0, 1e4 + 1, 1e4 + 1 and so on: two tight clusters far apart, the best
/// case for a split. Clusters of `count / 2` and the rest.
void add_two_clusters(OptimizerRun& c, int count) {
  for (int i = 0; i < count; ++i) {
    const float x = i < count / 2 ? 0.5f * i : 10000.0f + 0.5f * i;
    c.add_t(x);
  }
}

struct ThresholdCase {
  int triangles;
  bool box_bounds;
  bool split;
};

TEST(OptimizeGroup, SmallRootsAreNeverSplit) {
  // A deepening split pays only when n exceeds twice the shape cost: 4 triangles with
  // ellipsoids (1.6), 8 with boxes (3.6), however well the triangles separate.
  const ThresholdCase cases[] = {
      {1, false, false}, {2, false, false}, {3, false, false}, {4, false, true},
      {1, true, false},  {2, true, false},  {7, true, false},  {8, true, true},
  };
  for (const ThresholdCase& tc : cases) {
    SCOPED_TRACE(std::to_string(tc.triangles) + (tc.box_bounds ? " boxes" : " ellipsoids"));
    OptimizerRun c(tc.box_bounds);
    add_two_clusters(c, tc.triangles);
    c.optimize();
    EXPECT_EQ(c.conv.hierarchy.bounding_shape_count, tc.split ? 3u : 1u);
    EXPECT_EQ(c.conv.hierarchy.groups[c.conv.hierarchy.root].is_leaf, !tc.split);
    EXPECT_EQ(c.conv.cost_before, static_cast<float>(tc.triangles));
    if (!tc.split) {
      EXPECT_EQ(c.conv.cost_after, c.conv.cost_before);
      EXPECT_EQ(c.console(), "");
    }
  }
}

TEST(FindAxisSplit, OneTriangleOffersNoSplitTwoOfferAPositiveValue) {
  OptimizerRun one;
  one.add_t(0);
  one.prepare();
  for (int axis = 0; axis < 3; ++axis) {
    EXPECT_FALSE(
        find_axis_split(one.conv.settings, one.conv.hierarchy, one.conv.hierarchy.root, axis).found)
        << axis;
  }

  OptimizerRun two;
  two.add_t(0);
  two.add_t(1e6f);
  two.prepare();
  for (int axis = 0; axis < 3; ++axis) {
    const AxisSplit s =
        find_axis_split(two.conv.settings, two.conv.hierarchy, two.conv.hierarchy.root, axis);
    ASSERT_TRUE(s.found) << axis;
    EXPECT_EQ(s.position, 1u);
    EXPECT_GT(s.cost_change, 1.2f) << axis;
  }
}

TEST(OptimizeGroup, AValueOfExactlyZeroDoesNotSplit) {
  // Four triangles in two pairs: the front pair spans x = [0, f], the back pair [2^23 - b, 2^23],
  // height 1. The cut between the pairs costs 4 (f + b) against the root's area 2^24, so its value
  // is 4 (f + b) / 2^24 + 3.2 - 4: exactly 0 for f + b = 3355443 (3.2f is 13421773 / 2^22), just
  // below 0 one unit shorter.
  struct Case {
    float front;
    float back;
    bool split;
  };
  const Case cases[] = {
      {1677721, 1677722, false}, {1677720, 1677722, true}, {1677721, 1677721, true}};
  const float top = 8388608.0f;
  for (const Case& tc : cases) {
    SCOPED_TRACE(std::to_string(tc.front) + " + " + std::to_string(tc.back));
    OptimizerRun c;
    c.add(0, 0, 0, tc.front, 0, 0, 0, 1, 0);
    c.add(0, 0, 0, tc.front, 0, 0, tc.front, 1, 0);
    c.add(top - tc.back, 0, 0, top, 0, 0, top, 1, 0);
    c.add(top - tc.back, 0, 0, top, 0, 0, top - tc.back, 1, 0);
    c.prepare();
    const AxisSplit s =
        find_axis_split(c.conv.settings, c.conv.hierarchy, c.conv.hierarchy.root, 0);
    ASSERT_TRUE(s.found);
    EXPECT_EQ(s.position, 2u);
    if (tc.split) {
      EXPECT_LT(s.cost_change, 0.0f);
    } else {
      EXPECT_EQ(s.cost_change, 0.0f);
    }
    split_greedily({c.conv.mesh, c.conv.settings, c.conv.console}, c.conv.hierarchy,
                   c.conv.hierarchy.root);
    EXPECT_EQ(c.conv.hierarchy.bounding_shape_count, tc.split ? 3u : 1u);
  }
}

TEST(OptimizeGroup, EqualValuesKeepTheEarlierAxis) {
  // Four unit triangles at the corners of a square, (0,0), (gx,0), (0,gy), (gx,gy). Along x the
  // halves are the left and the right pair, along y the bottom and the top pair. With gx = gy
  // both axes offer the same value and x must win; a wider gap along an axis makes it win.
  struct Case {
    float gap_x;
    float gap_y;
    bool along_x;
  };
  for (const Case& tc : {Case{10, 10, true}, Case{10, 12, false}, Case{12, 10, true}}) {
    SCOPED_TRACE(std::to_string(tc.gap_x) + " x " + std::to_string(tc.gap_y));
    OptimizerRun c;
    for (float y : {0.0f, tc.gap_y}) {
      for (float x : {0.0f, tc.gap_x}) c.add(x, y, 0, x + 1, y, 0, x, y + 1, 0);
    }
    c.prepare();
    const AxisSplit sx =
        find_axis_split(c.conv.settings, c.conv.hierarchy, c.conv.hierarchy.root, 0);
    const AxisSplit sy =
        find_axis_split(c.conv.settings, c.conv.hierarchy, c.conv.hierarchy.root, 1);
    ASSERT_TRUE(sx.found && sy.found);
    ASSERT_LT(std::min(sx.cost_change, sy.cost_change), 0.0f);
    if (tc.gap_x == tc.gap_y) {
      EXPECT_EQ(sx.cost_change, sy.cost_change);
    }
    split_greedily({c.conv.mesh, c.conv.settings, c.conv.console}, c.conv.hierarchy,
                   c.conv.hierarchy.root);
    const std::vector<uint32_t> halves = children_of(c.conv, c.conv.hierarchy.root);
    ASSERT_EQ(halves.size(), 2u);
    const Group& front = c.conv.hierarchy.groups[halves[0]];
    if (tc.along_x) {
      EXPECT_EQ(front.max_corner.x, 1.0f);
      EXPECT_EQ(front.max_corner.y, tc.gap_y + 1);
    } else {
      EXPECT_EQ(front.max_corner.x, tc.gap_x + 1);
      EXPECT_EQ(front.max_corner.y, 1.0f);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// split_group on its own.

/// A fixed cloud of small triangles of varied sizes, taken in out of order along every axis.
void add_cloud(OptimizerRun& c, int count) {
  uint32_t state = 12345;
  auto next = [&state]() {
    state = state * 1103515245u + 12345u;
    return static_cast<float>((state >> 8) % 2000) / 20.0f;
  };
  for (int i = 0; i < count; ++i) {
    const float x = next();
    const float y = next();
    const float z = next();
    const float s = 0.5f + next() / 10.0f;
    c.add(x, y, z, x + s, y, z + s / 2, x, y + s, z);
  }
}

TEST(SplitGroup, HalvesKeepEveryListInItsOrder) {
  struct Case {
    int axis;
    uint32_t position;
  };
  for (const Case& tc : {Case{0, 1}, Case{0, 37}, Case{1, 59}, Case{2, 30}, Case{2, 59}}) {
    SCOPED_TRACE("axis " + std::to_string(tc.axis) + " position " + std::to_string(tc.position));
    OptimizerRun c;
    add_cloud(c, 60);
    c.prepare();
    const uint32_t root = c.conv.hierarchy.root;
    std::vector<uint32_t> before[3];
    for (int a = 0; a < 3; ++a) before[a] = run_of(c.conv, root, a);
    std::vector<bool> in_front(c.conv.mesh.triangles.size(), false);
    for (uint32_t p = 0; p < tc.position; ++p) in_front[before[tc.axis][p]] = true;

    const SplitHalves halves = split_group(c.conv.mesh, c.conv.hierarchy, c.conv.console,
                                           LeafCut{root, tc.axis, tc.position});
    EXPECT_EQ(c.conv.hierarchy.groups[halves.front].triangle_count, tc.position);
    EXPECT_EQ(c.conv.hierarchy.groups[halves.back].triangle_count, 60u - tc.position);
    for (int a = 0; a < 3; ++a) {
      // Each half's list is the parent's list with the other half's triangles taken out.
      std::vector<uint32_t> front;
      std::vector<uint32_t> back;
      for (uint32_t t : before[a]) {
        if (in_front[t]) {
          front.push_back(t);
        } else {
          back.push_back(t);
        }
      }
      EXPECT_EQ(run_of(c.conv, halves.front, a), front) << "axis " << a;
      EXPECT_EQ(run_of(c.conv, halves.back, a), back) << "axis " << a;
    }
    EXPECT_FALSE(c.conv.hierarchy.groups[root].is_leaf);
    EXPECT_EQ(c.conv.hierarchy.groups[root].triangle_count, 60u);
    EXPECT_EQ(c.conv.hierarchy.groups[root].child_count, 2u);
    EXPECT_EQ(c.conv.hierarchy.bounding_shape_count, 3u);
    EXPECT_EQ(c.console(), "Optimizing (Bounds = 3)  \r");
    expect_consistent_tree(c.conv);
  }
}

TEST(SplitGroup, WideningPutsTheBackHalfDirectlyBehindTheFront) {
  OptimizerRun c;
  for (int i = 0; i < 16; ++i) c.add_t(2.0f * i);  // T(0) .. T(30), area 62
  c.prepare();
  const uint32_t root = c.conv.hierarchy.root;
  auto chain = [&c, root]() {
    std::vector<float> starts;
    for (uint32_t g : children_of(c.conv, root))
      starts.push_back(c.conv.hierarchy.groups[g].min_corner.x);
    return starts;
  };

  const SplitHalves first = split_group(c.conv.mesh, c.conv.hierarchy, c.conv.console,
                                        LeafCut{root, 0, 8});  // the root is deepened
  EXPECT_EQ(chain(), (std::vector<float>{0, 16}));
  EXPECT_EQ(c.conv.hierarchy.groups[first.front].widen_count, 0);
  EXPECT_EQ(c.conv.hierarchy.groups[first.back].widen_count, 0);

  // The front half has a parent and widen_count 0: its cut is valued as a widening, one more
  // shape in the root, 112 / 62 - 8 x (30 / 62) + 1.6f, not as a deepening, 112 / 30 + 3.2 - 8.
  // Rounded once: with 30 / 62 rounded to a float first it would be -0.464515984.
  const uint32_t f = first.front;
  EXPECT_EQ(find_axis_split(c.conv.settings, c.conv.hierarchy, f, 0).cost_change, -0.464516103f);
  const SplitHalves second =
      split_group(c.conv.mesh, c.conv.hierarchy, c.conv.console, LeafCut{f, 0, 4});
  EXPECT_EQ(second.front, f);
  EXPECT_TRUE(c.conv.hierarchy.groups[f].is_leaf);
  EXPECT_EQ(chain(), (std::vector<float>{0, 8, 16}));
  EXPECT_EQ(c.conv.hierarchy.groups[f].widen_count, 1);
  EXPECT_EQ(c.conv.hierarchy.groups[second.back].widen_count, 1);
  EXPECT_EQ(c.conv.hierarchy.groups[second.back].parent, root);
  EXPECT_EQ(c.conv.hierarchy.groups[root].child_count, 3u);

  // Widening the front half again puts its own back half between it and the earlier one.
  const SplitHalves third =
      split_group(c.conv.mesh, c.conv.hierarchy, c.conv.console, LeafCut{f, 0, 2});
  EXPECT_EQ(third.front, f);
  EXPECT_EQ(chain(), (std::vector<float>{0, 4, 8, 16}));
  EXPECT_EQ(c.conv.hierarchy.groups[f].widen_count, 2);
  EXPECT_EQ(c.conv.hierarchy.groups[third.back].widen_count, 2);
  EXPECT_EQ(c.conv.hierarchy.groups[second.back].widen_count, 1);
  EXPECT_EQ(c.conv.hierarchy.groups[root].child_count, 4u);
  EXPECT_EQ(c.conv.hierarchy.groups[root].triangle_count, 16u);
  EXPECT_EQ(c.conv.hierarchy.groups[root].max_corner.x, 31.0f);

  // widen_count 2: the next cut of the same leaf is valued as a deepening, 4 / 6 + 3.2 - 2 for
  // T(0), T(2) (a widening would give (4 - 2 x 6) / 62 + 1.6).
  EXPECT_EQ(find_axis_split(c.conv.settings, c.conv.hierarchy, f, 0).cost_change, 1.86666667f);
  const SplitHalves fourth =
      split_group(c.conv.mesh, c.conv.hierarchy, c.conv.console, LeafCut{f, 0, 1});
  EXPECT_FALSE(c.conv.hierarchy.groups[f].is_leaf);
  EXPECT_EQ(c.conv.hierarchy.groups[fourth.front].parent, f);
  EXPECT_EQ(c.conv.hierarchy.groups[fourth.back].parent, f);
  EXPECT_EQ(c.conv.hierarchy.groups[fourth.front].widen_count, 0);
  EXPECT_EQ(chain(), (std::vector<float>{0, 4, 8, 16}));

  EXPECT_EQ(c.conv.hierarchy.bounding_shape_count, 7u);
  EXPECT_EQ(count_groups(c.conv), 7u);
  EXPECT_EQ(c.console(), progress_lines({3, 4, 5, 7}));
  expect_consistent_tree(c.conv);
}

TEST(OptimizeGroup, LeavesOfACloudAreConsistent) {
  OptimizerRun c;
  add_cloud(c, 400);
  c.optimize();
  ASSERT_GT(c.conv.hierarchy.bounding_shape_count, 3u);
  EXPECT_EQ(count_groups(c.conv), c.conv.hierarchy.bounding_shape_count);
  expect_consistent_tree(c.conv);
  // Every split lowered the estimated cost.
  EXPECT_LT(c.conv.cost_after, c.conv.cost_before);
  // No leaf that the optimizer left offers a cut that pays.
  std::vector<uint32_t> pending{c.conv.hierarchy.root};
  while (!pending.empty()) {
    const uint32_t g = pending.back();
    pending.pop_back();
    if (!c.conv.hierarchy.groups[g].is_leaf) {
      for (uint32_t child : children_of(c.conv, g)) pending.push_back(child);
      continue;
    }
    for (int axis = 0; axis < 3; ++axis) {
      const AxisSplit s = find_axis_split(c.conv.settings, c.conv.hierarchy, g, axis);
      if (s.found) {
        EXPECT_GE(s.cost_change, 0.0f) << "group " << g << " axis " << axis;
      }
    }
  }
}

}  // namespace
