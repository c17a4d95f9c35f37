#include "hierarchy/hierarchy.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "conversion_parts.h"
#include "mesh/triangle_intake.h"

namespace {

/// A conversion that has begun, fed triangles one at a time.
struct Intake {
  TestConversion conv;
  Intake() { begin_test_conversion(conv, PreviewMode::kNone, false, 0.0f); }
  void add(std::initializer_list<float> corners) {
    float v[12];
    int i = 0;
    for (float c : corners) v[i++] = c;
    v[9] = v[10] = v[11] = 1.0f;
    add_triangle(conv.mesh, v);
  }
};

TEST(StartHierarchy, EveryListHoldsTheTrianglesInIntakeOrder) {
  Intake in;
  for (int i = 0; i < 7; ++i) {
    float x = static_cast<float>(6 - i);  // descending x, so no list is ordered by accident
    in.add({x, 0, 0, x + 1, 0, 0, x, 1, 0});
  }
  start_hierarchy(in.conv.hierarchy, static_cast<uint32_t>(in.conv.mesh.triangles.size()));
  EXPECT_EQ(in.conv.hierarchy.bounding_shape_count, 1u);
  EXPECT_EQ(in.conv.hierarchy.groups.size(), 1u);
  const std::vector<uint32_t> intake{0, 1, 2, 3, 4, 5, 6};
  for (int axis = 0; axis < 3; ++axis)
    EXPECT_EQ(in.conv.hierarchy.axis_lists[axis], intake) << axis;
  const Group& root = in.conv.hierarchy.groups[in.conv.hierarchy.root];
  EXPECT_EQ(root.end - root.begin, 7u);
  ASSERT_EQ(in.conv.hierarchy.split_side.size(), in.conv.mesh.triangles.size());
  for (uint8_t side : in.conv.hierarchy.split_side) EXPECT_EQ(side, 0);
}

TEST(StartHierarchy, ListsOnlyTheTrianglesKept) {
  Intake in;
  in.add({0, 0, 0, 1, 0, 0, 0, 1, 0});
  // Two equal corners, collinear corners, vanishing edges: none is kept.
  in.add({0, 0, 0, 0, 0, 0, 7, 8, 9});
  in.add({5, 5, 5, 6, 6, 6, 7, 7, 7});
  in.add({0, 0, 0, 1e-30f, 0, 0, 0, 1e-30f, 0});
  start_hierarchy(in.conv.hierarchy, static_cast<uint32_t>(in.conv.mesh.triangles.size()));
  for (const auto& list : in.conv.hierarchy.axis_lists) EXPECT_EQ(list, std::vector<uint32_t>{0});
}

}  // namespace
