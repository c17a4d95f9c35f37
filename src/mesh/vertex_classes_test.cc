#include "mesh/vertex_classes.h"

#include <gtest/gtest.h>

#include <vector>

#include "mesh/vertex_classes_shared.h"
#include "parallel/executor.h"

namespace {

/// Positions on a small lattice, so that many repeat, some with -0.0 for 0.0.
std::vector<float> lattice_positions(size_t count) {
  std::vector<float> p;
  uint32_t state = 12345;
  for (size_t v = 0; v < count; ++v) {
    for (int i = 0; i < 3; ++i) {
      state = state * 1664525u + 1013904223u;
      const float value = static_cast<float>((state >> 16) % 23) - 11.0f;
      p.push_back(value == 0.0f && (state & 0x100) ? -0.0f : value);
    }
  }
  return p;
}

/// The first vertex at each one's position, by comparing it with every vertex before it.
std::vector<uint32_t> first_equal_by_comparing(const std::vector<float>& p) {
  const size_t count = p.size() / 3;
  std::vector<uint32_t> first(count);
  for (size_t v = 0; v < count; ++v) {
    size_t u = 0;
    while (!equal_positions(&p[3 * u], &p[3 * v])) ++u;
    first[v] = static_cast<uint32_t>(u);
  }
  return first;
}

TEST(FindFirstEqual, EachVertexGetsTheFirstAtItsPositionOnAnyThreads) {
  // 23^3 lattice points over 40,000 vertices: most positions repeat, the first copy anywhere.
  const std::vector<float> p = lattice_positions(40000);
  const FileVertices vertices{p.data(), p.size() / 3};
  const std::vector<uint32_t> want = first_equal_by_comparing(p);
  std::vector<uint32_t> got;
  find_first_equal(vertices, got);
  EXPECT_EQ(got, want) << "one thread";
  for (unsigned threads : {1u, 2u, 8u}) {
    Executor executor(threads);
    got.clear();
    find_first_equal(vertices, got, executor);
    EXPECT_EQ(got, want) << threads << " threads";
  }
}

TEST(FindFirstEqual, ZeroAndMinusZeroAreOnePosition) {
  const std::vector<float> p = {0.0f, 1.0f, 2.0f,  -0.0f, 1.0f, 2.0f,
                                0.0f, 1.0f, -2.0f, -0.0f, 1.0f, 2.0f};
  std::vector<uint32_t> got;
  find_first_equal({p.data(), 4}, got);
  EXPECT_EQ(got, (std::vector<uint32_t>{0, 0, 2, 0}));
}

}  // namespace
