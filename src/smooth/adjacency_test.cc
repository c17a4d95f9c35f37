#include "smooth/adjacency.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <random>
#include <vector>

#include "base/failure.h"
#include "smooth/test_mesh.h"

namespace {

/// When positive, the allocation that brings it to zero fails (counted from when it is set).
std::atomic<int> allocations_until_failure{0};

/// The triangles of vertex v's list, in list order; each entry must be a corner at v.
std::vector<uint32_t> list_of(const Conversion& conv, uint32_t v) {
  const Adjacency& a = conv.adjacency;
  std::vector<uint32_t> triangles;
  for (uint32_t i = a.first[v]; i < a.first[v + 1]; ++i) {
    const uint32_t corner = a.corners[i];
    EXPECT_EQ(conv.mesh.triangles[corner / 3].vertex[corner % 3], v) << "corner " << corner;
    triangles.push_back(corner / 3);
  }
  return triangles;
}

}  // namespace

// Counting allocations needs the global allocation functions replaced; they pair malloc with free.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  if (allocations_until_failure.load() > 0 && allocations_until_failure.fetch_sub(1) == 1) {
    throw std::bad_alloc();
  }
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

TEST(BuildAdjacency, SixTrianglesAroundAVertexListTheLastReadFirst) {
  TestMesh mesh(30.0f);
  const Vector center{0, 0, 0};
  std::vector<Vector> rim;
  for (int i = 0; i < 6; ++i) {
    rim.push_back(Vector{std::cos(i * 1.0471976f), std::sin(i * 1.0471976f), 0.0f});
  }
  for (int i = 0; i < 6; ++i) mesh.add(center, rim[i], rim[(i + 1) % 6]);
  build_vertex_lists(mesh.conv.mesh, mesh.conv.adjacency);

  EXPECT_EQ(list_of(mesh.conv, 0), (std::vector<uint32_t>{5, 4, 3, 2, 1, 0}));
  // Rim vertex i + 1 is shared by triangles i and i + 1; rim vertex 0 (index 1) by 0 and 5.
  EXPECT_EQ(list_of(mesh.conv, 1), (std::vector<uint32_t>{5, 0}));
  for (uint32_t i = 1; i < 6; ++i) {
    EXPECT_EQ(list_of(mesh.conv, i + 1), (std::vector<uint32_t>{i, i - 1u})) << "rim vertex " << i;
  }
}

TEST(BuildAdjacency, TwoTrianglesSharingAnEdgeListTheSecondFirst) {
  TestMesh mesh(30.0f);
  // A uses vertices 0 1 2, B uses 2 1 3: the shared edge is 1-2.
  uint32_t a = mesh.add({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
  uint32_t b = mesh.add({0, 1, 0}, {1, 0, 0}, {1, 1, 0});
  build_vertex_lists(mesh.conv.mesh, mesh.conv.adjacency);

  EXPECT_EQ(list_of(mesh.conv, 1), (std::vector<uint32_t>{b, a}));
  EXPECT_EQ(list_of(mesh.conv, 2), (std::vector<uint32_t>{b, a}));
  EXPECT_EQ(list_of(mesh.conv, 0), (std::vector<uint32_t>{a}));
  EXPECT_EQ(list_of(mesh.conv, 3), (std::vector<uint32_t>{b}));
}

TEST(BuildAdjacency, EveryTriangleOnceInEachOfItsVertexListsNewestFirst) {
  std::mt19937 random(7);
  TestMesh mesh(45.0f);
  for (int i = 0; i < 40; ++i) mesh.vertex(Vector{float(i), float(i * i % 7), 0.5f * i});
  // A vertex that no triangle uses keeps an empty list.
  mesh.vertex(Vector{-1, -1, -1});
  std::uniform_int_distribution<int> pick(0, 39);
  for (int t = 0; t < 300; ++t) {
    int a = pick(random), b = pick(random), c = pick(random);
    if (a == b || b == c || a == c) continue;
    mesh.add_indices(uint32_t(a), uint32_t(b), uint32_t(c));
  }
  build_vertex_lists(mesh.conv.mesh, mesh.conv.adjacency);

  const Conversion& conv = mesh.conv;
  ASSERT_EQ(conv.adjacency.first.size(), conv.mesh.vertices.entries.size() + 1);
  EXPECT_EQ(conv.adjacency.corners.size(), conv.mesh.triangles.size() * 3);
  EXPECT_TRUE(list_of(conv, 40).empty());
  for (uint32_t v = 0; v < 40; ++v) {
    std::vector<uint32_t> expected;
    for (uint32_t t = uint32_t(conv.mesh.triangles.size()); t-- > 0;) {
      const Triangle& tri = conv.mesh.triangles[t];
      if (tri.vertex[0] == v || tri.vertex[1] == v || tri.vertex[2] == v) expected.push_back(t);
    }
    EXPECT_EQ(list_of(conv, v), expected) << "vertex " << v;
  }
}

TEST(BuildAdjacency, NoVertexMakesNoTable) {
  TestMesh mesh(60.0f);
  build_adjacency(mesh.conv.mesh, mesh.conv.settings, mesh.conv.adjacency);
  const Adjacency& a = mesh.conv.adjacency;
  EXPECT_TRUE(a.first.empty() && a.corners.empty() && a.corner_sum.empty() && a.sums.empty());
}

TEST(BuildAdjacency, KeepsTheCornerNormalsAndReleasesTheLists) {
  TestMesh mesh(60.0f);
  mesh.add({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
  mesh.add({0, 0, 0}, {0, 1, 0}, {0, 0, 1});
  build_adjacency(mesh.conv.mesh, mesh.conv.settings, mesh.conv.adjacency);
  const Adjacency& a = mesh.conv.adjacency;
  EXPECT_EQ(a.first.capacity() + a.corners.capacity(), 0u);
  ASSERT_EQ(a.corner_sum.size(), 6u);
  for (uint32_t index : a.corner_sum) EXPECT_LT(index, a.sums.size());

  mesh.conv.adjacency = Adjacency{};
  EXPECT_EQ(a.corner_sum.capacity() + a.sums.capacity(), 0u);
}

TEST(BuildAdjacency, MemoryFailuresEndTheRunWithTheirMessages) {
  // The table of lists is the first allocation, the lists' entries the second, the corner normals
  // later ones; every message after the table's carries a line end of its own, so it prints one
  // empty line more.
  struct Case {
    int failing_allocation;
    const char* text;
  };
  for (const Case& c : {Case{1, "\nInsufficient memory for smooth triangles.\n"},
                        Case{2, "\nInsufficient memory for smooth triangles.\n\n"},
                        Case{3, "\nInsufficient memory for smooth triangles.\n\n"},
                        Case{4, "\nInsufficient memory for smooth triangles.\n\n"}}) {
    TestMesh mesh(60.0f);
    mesh.add({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    std::string text;
    allocations_until_failure = c.failing_allocation;
    try {
      build_adjacency(mesh.conv.mesh, mesh.conv.settings, mesh.conv.adjacency);
    } catch (const RunFailure& failure) {
      text = failure.text;
      EXPECT_EQ(failure.status, 1);
    }
    allocations_until_failure = 0;
    EXPECT_EQ(text, c.text) << "failing allocation " << c.failing_allocation;
  }
}

TEST(BuildAdjacency, TheTriangleLimitIsTakenWholeAndOneMoreEndsTheRun) {
  // The limit, lowered so that it can be reached: at it every corner is still listed at its
  // vertex; one triangle beyond it ends the run before anything is made.
  struct Case {
    uint32_t triangles;
    uint32_t limit;
    bool fits;
  };
  for (const Case& c : {Case{1, 1, true}, Case{3, 3, true}, Case{4, 3, false}, Case{2, 1, false},
                        Case{3, kMaxSmoothedTriangles, true}}) {
    TestMesh mesh(60.0f);
    for (uint32_t t = 0; t < c.triangles; ++t) {
      mesh.add({0, 0, 0}, {1, static_cast<float>(t), 0}, {0, 1, static_cast<float>(t) + 1});
    }
    mesh.conv.adjacency.limit = c.limit;
    std::string text;
    try {
      build_vertex_lists(mesh.conv.mesh, mesh.conv.adjacency);
    } catch (const RunFailure& failure) {
      text = failure.text;
    }
    const std::string scope = std::to_string(c.triangles) + " of " + std::to_string(c.limit);
    if (!c.fits) {
      EXPECT_EQ(text, "\nToo many triangles to smooth (at most 1431655765).\n") << scope;
      EXPECT_TRUE(mesh.conv.adjacency.first.empty() && mesh.conv.adjacency.corners.empty());
      continue;
    }
    EXPECT_EQ(text, "") << scope;
    std::vector<uint32_t> newest_first;
    for (uint32_t t = c.triangles; t-- > 0;) newest_first.push_back(t);
    EXPECT_EQ(list_of(mesh.conv, 0), newest_first) << scope;
  }
}
