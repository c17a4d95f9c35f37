#include "hierarchy/group_cost.h"

#include <gtest/gtest.h>

#include <vector>

#include "conversion_parts.h"
#include "hierarchy/group.h"
#include "hierarchy/hierarchy.h"
#include "hierarchy/split.h"

namespace {

/// A converter whose groups are set up by hand: only the fields that the cost reads matter.
struct HandTree {
  /// The hierarchy of an empty mesh: the root alone.
  explicit HandTree(bool box_bounds = false) {
    begin_conversion(conv, make_settings({.box_bounds = box_bounds}));
    start_hierarchy(conv.hierarchy, 0);
  }

  uint32_t leaf(uint32_t triangles, float area) {
    const uint32_t g = new_group(conv.hierarchy, 0, triangles);
    conv.hierarchy.groups[g].triangle_count = triangles;
    conv.hierarchy.groups[g].area = area;
    return g;
  }
  /// Makes `children` (in this order) the children of `parent`, whose area becomes `area`.
  void adopt(uint32_t parent, const std::vector<uint32_t>& children, float area) {
    Group& p = conv.hierarchy.groups[parent];
    p.is_leaf = false;
    p.first_child = children.front();
    p.child_count = static_cast<uint32_t>(children.size());
    p.triangle_count = 0;
    p.area = area;
    for (size_t i = 0; i < children.size(); ++i) {
      Group& c = conv.hierarchy.groups[children[i]];
      c.parent = parent;
      c.next_sibling = i + 1 < children.size() ? children[i + 1] : kNoGroup;
      conv.hierarchy.groups[parent].triangle_count += c.triangle_count;
    }
  }

  Conversion conv;
};

TEST(GroupCost, ALeafCostsItsTriangleCount) {
  for (uint32_t n : {0u, 1u, 2u, 7u, 65535u, 1000001u}) {
    HandTree t;
    Group& root = t.conv.hierarchy.groups[t.conv.hierarchy.root];
    root.triangle_count = n;
    root.area = 123.0f;
    EXPECT_EQ(group_cost(t.conv.settings, t.conv.hierarchy, t.conv.hierarchy.root),
              static_cast<float>(n))
        << n;
  }
}

TEST(GroupCost, ARootWithoutTrianglesCostsNothingBeforeOrAfter) {
  for (bool box_bounds : {false, true}) {
    HandTree t(box_bounds);
    update_group(t.conv.mesh, t.conv.hierarchy, t.conv.hierarchy.root);
    EXPECT_EQ(group_cost(t.conv.settings, t.conv.hierarchy, t.conv.hierarchy.root), 0.0f);
    split_greedily({t.conv.mesh, t.conv.settings, t.conv.console}, t.conv.hierarchy,
                   t.conv.hierarchy.root);
    EXPECT_EQ(t.conv.hierarchy.bounding_shape_count, 1u);
    EXPECT_EQ(group_cost(t.conv.settings, t.conv.hierarchy, t.conv.hierarchy.root), 0.0f);
  }
}

TEST(GroupCost, ChildrenAreWeightedByTheirShareOfTheParentsArea) {
  struct Case {
    bool box_bounds;
    float cost;
  };
  // Two leaves of 4 with area 14 under a parent of area 30: 2 shapes + 4 x 14 / 30 twice.
  for (const Case& tc : {Case{false, 6.9333334f}, Case{true, 10.9333334f}}) {
    HandTree t(tc.box_bounds);
    const uint32_t root = t.conv.hierarchy.root;
    t.adopt(root, {t.leaf(4, 14), t.leaf(4, 14)}, 30);
    EXPECT_EQ(group_cost(t.conv.settings, t.conv.hierarchy, root), tc.cost) << tc.box_bounds;
  }
}

TEST(GroupCost, InnerChildrenBringTheirOwnCost) {
  // The root (area 60) holds a group of area 30 with two leaves of 4 (area 14 each, cost
  // 6.9333334) and a leaf of 10 triangles with area 15: 2 x 1.6 + 6.9333334 / 2 + 10 / 4.
  HandTree t;
  const uint32_t root = t.conv.hierarchy.root;
  const uint32_t inner = t.leaf(0, 0);
  const uint32_t single = t.leaf(10, 15);
  t.adopt(root, {inner, single}, 60);
  t.adopt(inner, {t.leaf(4, 14), t.leaf(4, 14)}, 30);
  EXPECT_EQ(group_cost(t.conv.settings, t.conv.hierarchy, inner), 6.9333334f);
  EXPECT_EQ(group_cost(t.conv.settings, t.conv.hierarchy, single), 10.0f);
  EXPECT_EQ(group_cost(t.conv.settings, t.conv.hierarchy, root), 9.16666698f);
}

TEST(GroupCost, EachChildsShareIsAddedInOneRounding) {
  // Root of area 38: a leaf of 1 triangle with area 33, then a leaf of 19 with area 21. The sum
  // 3.2 + 33/38 rounds to the float r, and 19 x 21/38 + r lies so close to the midpoint between
  // two floats that rounding 21/38 (or 19 x 21/38) to a float first, or working in double,
  // lands on the upper neighbour 14.5684214 instead of 14.5684204.
  HandTree t;
  const uint32_t root = t.conv.hierarchy.root;
  t.adopt(root, {t.leaf(1, 33), t.leaf(19, 21)}, 38);
  EXPECT_EQ(group_cost(t.conv.settings, t.conv.hierarchy, root), 14.5684204f);
}

}  // namespace
