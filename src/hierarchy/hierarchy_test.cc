#include "hierarchy/hierarchy.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "conversion_parts.h"
#include "mesh/triangle_intake.h"

namespace {

/// A conversion that has begun, fed triangles one at a time.
struct Intake {
  Conversion conv;
  Intake() { begin_conversion(conv, make_settings({})); }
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

TEST(ReleasePositions, GivesBackWholePagesBeforeTheEndAndKeepsTheRest) {
  // Arrays of 200,000 entries (large blocks of their own); `to` on and off a page boundary, a
  // release that goes on from an earlier one, one starting mid-page, one reaching the end, and
  // ranges that give back nothing (empty, beyond the end, within the first page).
  const uint32_t n = 200000;
  const uint32_t page = static_cast<uint32_t>(sysconf(_SC_PAGESIZE)) / 4;
  struct Case {
    uint32_t from;
    uint32_t to;
    bool gives_back;
  };
  const std::vector<Case> cases = {
      {0, 10 * page, true},
      {0, 10 * page + 7, true},
      {5 * page + 3, 50000, true},
      {0, n, true},
      {7, 7, false},
      {0, n + 1, false},
      {60000, 50000, false},
      {0, page / 2, false},
  };
  for (const Case& c : cases) {
    Hierarchy h;
    for (int a = 0; a < 3; ++a) {
      h.axis_lists[a].resize(n);
      h.extents.lo[a].resize(n);
      h.extents.hi[a].resize(n);
      for (uint32_t p = 0; p < n; ++p) {
        h.axis_lists[a][p] = p + 1;
        h.extents.lo[a][p] = static_cast<float>(p) + 0.5f;
        h.extents.hi[a][p] = static_cast<float>(p) + 1.5f;
      }
    }
    // The x list is always kept whole: the writer reads it.
    release_positions(h, c.from, c.to);
    const std::string label = std::to_string(c.from) + ".." + std::to_string(c.to);
    for (uint32_t p = 0; p < n; ++p) ASSERT_EQ(h.axis_lists[0][p], p + 1) << label << " at " << p;
    const uint32_t kept_from = c.gives_back ? c.to : 0;
    for (int a = 0; a < 3; ++a) {
      for (uint32_t p = kept_from; p < n; ++p) {
        if (a > 0) {
          ASSERT_EQ(h.axis_lists[a][p], p + 1) << label << " axis " << a << " at " << p;
        }
        ASSERT_EQ(h.extents.lo[a][p], static_cast<float>(p) + 0.5f) << label << " at " << p;
        ASSERT_EQ(h.extents.hi[a][p], static_cast<float>(p) + 1.5f) << label << " at " << p;
      }
      // Given back: the pages wholly between the array's first page and `to` read as zeros, and
      // the array's first entry is never touched.
      if (c.gives_back) {
        for (int k = 0; k < 2; ++k) {
          const std::vector<float>& values = k == 0 ? h.extents.lo[a] : h.extents.hi[a];
          EXPECT_EQ(values[0], k == 0 ? 0.5f : 1.5f) << label;
          uint32_t zeros = 0;
          for (uint32_t p = 0; p < c.to; ++p) zeros += values[p] == 0.0f;
          EXPECT_GE(zeros, c.to - std::max(c.from, 2 * page) - page) << label << " axis " << a;
        }
        if (a > 0) {
          EXPECT_EQ(h.axis_lists[a][0], 1u) << label;
        }
      }
    }
  }
}

TEST(ReleaseRunPositions, NeverGivesBackAPageHoldingAPositionBeforeTheRun) {
  // A run that starts mid-page or on a page's start (of the array's first entry), released from
  // its start or from within its first page, or from a later page: what lies before the run, and
  // on the page where it starts when that holds entries before it, is kept; whole pages from the
  // page holding `from` on, past the run's first, are given back.
  const uint32_t n = 200000;
  const uint32_t page = static_cast<uint32_t>(sysconf(_SC_PAGESIZE)) / 4;
  struct Case {
    uint32_t run_begin;
    uint32_t from;
    uint32_t to;
  };
  for (const Case& c :
       {Case{10 * page + 5, 10 * page + 5, 40 * page},
        Case{10 * page + 5, 10 * page + 9, 40 * page},
        Case{10 * page + 5, 20 * page + 3, 40 * page + 7}, Case{3 * page, 3 * page, n}}) {
    Hierarchy h;
    for (int a = 0; a < 3; ++a) {
      h.axis_lists[a].assign(n, 7);
      h.extents.lo[a].assign(n, 0.5f);
      h.extents.hi[a].assign(n, 1.5f);
    }
    release_run_positions(h, c.run_begin, c.from, c.to);
    const std::string label =
        std::to_string(c.run_begin) + ": " + std::to_string(c.from) + ".." + std::to_string(c.to);
    for (int k = 0; k < 8; ++k) {
      const uint32_t* values = k < 2 ? h.axis_lists[1 + k].data()
                               : k < 5
                                   ? reinterpret_cast<const uint32_t*>(h.extents.lo[k - 2].data())
                                   : reinterpret_cast<const uint32_t*>(h.extents.hi[k - 5].data());
      const uint32_t kept = values[0];
      // The entries on pages that hold some before the run, or before the page of `from`.
      const uintptr_t page_bytes = page * 4;
      const uintptr_t data = reinterpret_cast<uintptr_t>(values);
      auto page_of = [&](uint32_t p) { return (data + 4 * uintptr_t{p}) / page_bytes; };
      uint32_t zeros_before = 0;
      uint32_t zeros_within = 0;
      for (uint32_t p = 0; p < n; ++p) {
        const bool zero = values[p] == 0;
        const bool may_go = page_of(p) >= page_of(c.from) &&
                            page_of(p) > page_of(c.run_begin - 1) && page_of(p) < page_of(c.to);
        if (!may_go) {
          zeros_before += zero;
        } else {
          zeros_within += zero;
        }
      }
      EXPECT_EQ(zeros_before, 0u) << label << " array " << k;
      EXPECT_GT(kept, 0u) << label;
      EXPECT_GE(zeros_within, c.to - std::max(c.from, c.run_begin) - 2 * page)
          << label << " array " << k;
    }
    // The x list is kept whole.
    EXPECT_EQ(std::count(h.axis_lists[0].begin(), h.axis_lists[0].end(), 7u), n) << label;
  }
}

}  // namespace
