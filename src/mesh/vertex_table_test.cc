#include "mesh/vertex_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "base/failure.h"

namespace {

TEST(VertexBucket, WorkedValuesUseTheExtendedProduct) {
  struct Case {
    float x, y, z;
    uint32_t bucket;
  };
  const Case cases[] = {
      {0, 0, 0, 0},
      {1, 1, 1, 163},   // 326 ^ 694 ^ 1423 = 1663
      {-1, 0, 0, 210},  // the low 16 bits of -326
      {10, 20, 30, 478},
      {-0.0f, 0, 0, 0},
      {-0.0f, -0.0f, -0.0f, 0},
      // 10 x 326.4 is 3263 and 1.25 x 326.4 is 407 in extended precision (3264 and 408 if the
      // product were rounded to double first).
      {10, 0, 0, 263},
      {1.25f, 0, 0, 407},
      {0, 1, 0, 194},    // 694
      {0, 0, 1, 423},    // 1423
      {0, 0, 100, 287},  // 142359 (1423.6 lies just below its decimal), low 16 bits 11287
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vertex_bucket(c.x, c.y, c.z), c.bucket) << c.x << " " << c.y << " " << c.z;
  }
}

TEST(VertexBucket, HugeCoordinatesStayInRangeAndEqualPositionsAgree) {
  const float values[] = {1e20f, -1e20f, 3e38f, -3e38f, 1e15f, 6.5e15f};
  for (float v : values) {
    EXPECT_LT(vertex_bucket(v, v, v), 500u) << v;
    EXPECT_EQ(vertex_bucket(v, 0.0f, v), vertex_bucket(v, -0.0f, v)) << v;
  }
}

struct Table {
  VertexTable table;
  VertexHash hash;
  Table() { create_vertex_table(table, hash); }
  uint32_t add(float x, float y, float z) { return find_or_add_vertex(table, hash, x, y, z); }
};

TEST(FindOrAddVertex, IndicesFollowTheFirstAppearance) {
  Table t;
  const float a[3] = {0, 0, 0}, b[3] = {1, 0, 0}, c[3] = {0, 1, 0}, d[3] = {1, 1, 0};
  // Triangles (A, B, C), then (B, D, A).
  const float* corners[] = {a, b, c, b, d, a};
  const uint32_t expected[] = {0, 1, 2, 1, 3, 0};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(t.add(corners[i][0], corners[i][1], corners[i][2]), expected[i]) << "corner " << i;
  }
  EXPECT_EQ(t.table.count(), 4u);
}

TEST(FindOrAddVertex, ZeroSignsMergeAndTheFirstIsKept) {
  Table t;
  EXPECT_EQ(t.add(-0.0f, 0.0f, 5), 0);
  EXPECT_EQ(t.add(0.0f, -0.0f, 5), 0);
  EXPECT_EQ(t.add(0.0f, 0.0f, 5), 0);
  EXPECT_EQ(t.add(0.0f, 0.0f, -0.0f), 1);
  EXPECT_EQ(t.add(-0.0f, -0.0f, 0.0f), 1);
  ASSERT_EQ(t.table.count(), 2u);
  EXPECT_TRUE(std::signbit(t.table.entries[0].x));
  EXPECT_FALSE(std::signbit(t.table.entries[0].y));
  EXPECT_FALSE(std::signbit(t.table.entries[1].x));
  EXPECT_TRUE(std::signbit(t.table.entries[1].z));
}

TEST(FindOrAddVertex, TheLastBitMakesAnotherVertex) {
  Table t;
  const float x = 0.3f;
  const float next = std::nextafter(x, 1.0f);
  EXPECT_EQ(t.add(x, 1, 2), 0);
  EXPECT_EQ(t.add(next, 1, 2), 1);
  EXPECT_EQ(t.add(x, std::nextafter(1.0f, 0.0f), 2), 2);
  EXPECT_EQ(t.add(x, 1, std::nextafter(2.0f, 3.0f)), 3);
  EXPECT_EQ(t.add(x, 1, 2), 0);
  EXPECT_EQ(t.add(next, 1, 2), 1);
  EXPECT_EQ(t.table.entries[1].x, next);
}

TEST(FindOrAddVertex, TheTableGrowsByHundredsAfterTheFirstThousand) {
  Table t;
  EXPECT_EQ(t.table.capacity, 1000u);
  for (int i = 0; i < 1000; ++i) t.add(static_cast<float>(i), 0, 0);
  EXPECT_EQ(t.table.capacity, 1000u);
  t.add(1000, 0, 0);
  EXPECT_EQ(t.table.capacity, 1100u);
  for (int i = 1001; i < 1100; ++i) t.add(static_cast<float>(i), 0, 0);
  EXPECT_EQ(t.table.capacity, 1100u);
  t.add(1100, 0, 0);
  EXPECT_EQ(t.table.capacity, 1200u);
}

TEST(FindOrAddVertex, IndicesGoPastSixteenBits) {
  // 300,000 positions on a grid: every index is its own number, also past 65,535 and 131,071,
  // and every position is found again with it after the index has been rebuilt many times.
  Table t;
  auto position = [](uint32_t i) {
    return std::array<float, 3>{static_cast<float>(i % 1000), static_cast<float>(i / 1000), 0.5f};
  };
  constexpr uint32_t kCount = 300000;
  for (uint32_t i = 0; i < kCount; ++i) {
    auto p = position(i);
    ASSERT_EQ(t.add(p[0], p[1], p[2]), i);
  }
  for (uint32_t i = 0; i < kCount; i += 7) {
    auto p = position(i);
    ASSERT_EQ(t.add(p[0], p[1], p[2]), i);
  }
  EXPECT_EQ(t.table.count(), kCount);
  EXPECT_EQ(t.table.entries[65536].x, 536.0f);
  EXPECT_EQ(t.table.entries[65536].y, 65.0f);
}

TEST(FindOrAddVertex, TheVertexPastTheLimitEndsTheRun) {
  // The limit, lowered here so that it can be reached, on either side of a growth step.
  for (uint32_t limit : {1u, 1000u, 1001u}) {
    Table t;
    t.table.limit = limit;
    for (uint32_t i = 0; i < limit; ++i) ASSERT_EQ(t.add(static_cast<float>(i), 0.5f, -2), i);
    // Known positions are still found when the table is full.
    EXPECT_EQ(t.add(static_cast<float>(limit - 1), 0.5f, -2), limit - 1);
    EXPECT_EQ(t.add(0, 0.5f, -2), 0u);
    std::string failure;
    try {
      t.add(static_cast<float>(limit), 0.5f, -2);
    } catch (const RunFailure& f) {
      failure = f.text;
      EXPECT_EQ(f.status, 1);
    }
    EXPECT_EQ(failure, "\nToo many vertices (at most 4294967295).\n") << limit;
    EXPECT_EQ(t.table.count(), limit);
  }
  EXPECT_EQ(VertexTable{}.limit, 4294967295u);
}

TEST(ExpectVertices, GrowsTheHashAheadAndChangesNoIndex) {
  // Room made ahead (with entries already in, with none, for a million) gives the same
  // indices as growing step by step, and the hash the size it would have reached.
  struct Case {
    uint32_t before;  // vertices taken in before the room is made
    size_t expected;
    size_t slots;
  };
  const Case cases[] = {
      {0, 40000, 131072}, {700, 30000, 65536}, {5000, 10, 16384}, {0, 1000000, 2097152}};
  for (const Case& c : cases) {
    Table ahead;
    Table plain;
    auto position = [](uint32_t i) {
      return std::array<float, 3>{static_cast<float>(i % 97), static_cast<float>(i / 97), 0.5f};
    };
    for (uint32_t i = 0; i < c.before; ++i) {
      auto p = position(i);
      ASSERT_EQ(ahead.add(p[0], p[1], p[2]), plain.add(p[0], p[1], p[2]));
    }
    expect_vertices(ahead.table, ahead.hash, c.expected);
    EXPECT_EQ(ahead.hash.slots.size(), c.slots) << c.expected;
    EXPECT_GE(ahead.table.entries.capacity(), c.expected) << c.expected;
    // New positions, and every third one again (found, not added).
    for (uint32_t i = 0; i < 20000; ++i) {
      auto p = position(i % 3 == 0 ? i / 3 : c.before + i);
      ASSERT_EQ(ahead.add(p[0], p[1], p[2]), plain.add(p[0], p[1], p[2])) << i;
    }
    EXPECT_EQ(ahead.table.count(), plain.table.count());
  }
}

TEST(ReleaseVertexHash, KeepsTheTable) {
  Table t;
  t.add(1, 2, 3);
  t.add(4, 5, 6);
  release_vertex_hash(t.hash);
  EXPECT_TRUE(t.hash.slots.empty());
  ASSERT_EQ(t.table.count(), 2u);
  EXPECT_EQ(t.table.entries[1].x, 4.0f);
  EXPECT_EQ(t.table.entries[1].z, 6.0f);
}

}  // namespace
