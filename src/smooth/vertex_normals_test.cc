#include "smooth/vertex_normals.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "parallel/executor.h"
#include "smooth/test_mesh.h"

namespace {

/// The normals of one vertex's triangles, triangle i at list position i (corner 0 of each).
struct Fan {
  std::vector<Vector> normals;
  std::vector<float> lengths;
  std::vector<uint32_t> corners;

  void add(const Vector& n) {
    corners.push_back(3 * static_cast<uint32_t>(normals.size()));
    normals.push_back(n);
    lengths.push_back(vec_length(n));
  }
  VertexCorners vertex() const {
    return VertexCorners{corners.data(), static_cast<uint32_t>(corners.size())};
  }
};

Vector unit(float x, float y, float z) {
  const float l = std::sqrt(x * x + y * y + z * z);
  return Vector{x / l, y / l, z / l};
}

bool same_bits(const Vector& a, const Vector& b) {
  return std::bit_cast<uint32_t>(a.x) == std::bit_cast<uint32_t>(b.x) &&
         std::bit_cast<uint32_t>(a.y) == std::bit_cast<uint32_t>(b.y) &&
         std::bit_cast<uint32_t>(a.z) == std::bit_cast<uint32_t>(b.z);
}

TEST(Normalized, IsTheExactlyRoundedScaling) {
  // Edge cases: lengths of every size (subnormal ones too), a reciprocal beyond the float range,
  // lengths that are zero, infinite or not a number; then random vectors over a wide range of
  // magnitudes, where rounding the reciprocal or the products any other way shows.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<Vector> cases = {
      {3, 4, 0},          {1, 1, 1},         {0, 0, -2},          {1e-20f, 3e-20f, -2e-20f},
      {1e30f, -2e30f, 5}, {1e-39f, 0, 0},    {1e-45f, 1e-45f, 0}, {3e38f, 0, 0},
      {0, 0, 0},          {-0.0f, 0, -0.0f}, {inf, 0, 0},         {nan, 1, 1},
      {2e38f, 2e38f, 0},
  };
  std::mt19937 random(5);
  std::uniform_real_distribution<float> component(-1.0f, 1.0f);
  std::uniform_int_distribution<int> exponent(-60, 60);
  for (int i = 0; i < 20000; ++i) {
    const int e = exponent(random);
    cases.push_back(Vector{std::ldexp(component(random), e), std::ldexp(component(random), e),
                           std::ldexp(component(random), e)});
  }
  int wrong = 0;
  for (const Vector& n : cases) {
    const Vector got = normalized(n);
    const Vector expected = exact_normalized(n);
    if (!same_bits(got, expected) && ++wrong <= 3) {
      ADD_FAILURE() << "(" << n.x << ", " << n.y << ", " << n.z << ") gives (" << got.x << ", "
                    << got.y << ", " << got.z << "), exactly (" << expected.x << ", " << expected.y
                    << ", " << expected.z << ")";
    }
  }
  EXPECT_EQ(wrong, 0);
  // The oracle's own anchors: a length of 5 and a reciprocal beyond the float range.
  EXPECT_TRUE(same_bits(exact_normalized(Vector{3, 4, 0}), Vector{0.6f, 0.8f, 0.0f}));
  EXPECT_TRUE(same_bits(exact_normalized(Vector{1e-39f, 0, 0}), Vector{}));
}

TEST(SpreadBound, HoldsForUnitNormalsAndDecidesTheCloseOnesAtOnce) {
  struct Case {
    const char* what;
    std::vector<Vector> normals;
    float angle;
    bool holds;
    bool all_pass;
  };
  const Vector up{0, 0, 1};
  const Case cases[] = {
      {"equal unit normals", {up, up, up}, 60.0f, true, true},
      {"close unit normals", {up, unit(0.01f, 0, 1), unit(0, 0.01f, 1)}, 60.0f, true, true},
      {"a zero normal is passed over", {up, Vector{}, up}, 60.0f, true, true},
      {"a normal that is not a unit normal", {up, Vector{0, 0, 0.5f}}, 60.0f, false, false},
      {"normals at right angles", {up, unit(1, 0, 0)}, 60.0f, true, false},
      {"no smoothing angle", {up, up}, 0.0f, false, false},
      {"every pair passes above 180 degrees", {up, unit(0, 0, -1)}, 200.0f, true, true},
  };
  for (const Case& c : cases) {
    Fan fan;
    for (const Vector& n : c.normals) fan.add(n);
    const NormalInputs in = make_normal_inputs(fan.normals, fan.lengths, c.angle);
    std::vector<double> spread;
    const SpreadBound bound = find_spread_bound(in, fan.vertex(), spread);
    EXPECT_EQ(bound.holds, c.holds) << c.what;
    EXPECT_EQ(bound.all_pass, c.all_pass) << c.what;
    if (bound.holds && !bound.all_pass) {
      // Right angles: the second normal lies sqrt(2) from the first, which the bound cannot
      // clear at 60 degrees for either triangle.
      EXPECT_DOUBLE_EQ(bound.largest_spread, std::sqrt(2.0)) << c.what;
      EXPECT_DOUBLE_EQ(spread[1], std::sqrt(2.0)) << c.what;
      EXPECT_FALSE(bound_includes_all(in, bound, spread[0])) << c.what;
    }
  }
}

TEST(SumPassing, IsTheSumInListOrderOfTheNeighboursWithinTheAngle) {
  // Normals spread over a cap, against the angle itself for every pair; with the kept rows of
  // outcomes (at most 64 triangles) and without them.
  std::mt19937 random(5);
  std::uniform_real_distribution<float> tilt(-0.8f, 0.8f);
  for (uint32_t size : {2u, 17u, 64u, 90u}) {
    Fan fan;
    for (uint32_t i = 0; i < size; ++i) fan.add(unit(tilt(random), tilt(random), 1.0f));
    for (float angle : {5.0f, 30.0f, 60.0f, 179.0f}) {
      const NormalInputs in = make_normal_inputs(fan.normals, fan.lengths, angle);
      PassRows rows;
      for (uint32_t own = 0; own < size; ++own) {
        Vector literal;
        for (uint32_t j = 0; j < size; ++j) {
          if (vector_angle(fan.normals[own], fan.normals[j]) < angle) {
            vec_add(literal, literal, fan.normals[j]);
          }
        }
        const std::string label = std::to_string(size) + " normals at " + std::to_string(angle) +
                                  ", own " + std::to_string(own);
        EXPECT_TRUE(same_bits(sum_passing(in, fan.vertex(), own, nullptr), literal)) << label;
        if (size <= PassRows::kRowLimit) {
          EXPECT_TRUE(same_bits(sum_passing(in, fan.vertex(), own, &rows), literal)) << label;
        }
      }
    }
  }
}

TEST(NormalsForVertex, EqualOwnNormalsShareASumAndZeroNormalsTakeTheWholeList) {
  // Two triangles facing up, one facing sideways, one degenerate normal: at 45 degrees the
  // upward pair includes each other only, the sideways one itself only, and the zero normal (whose
  // test passes against anything) gets the whole list's sum.
  Fan fan;
  const Vector up{0, 0, 1};
  const Vector side{1, 0, 0};
  fan.add(up);
  fan.add(side);
  fan.add(up);
  fan.add(Vector{});
  const NormalInputs in = make_normal_inputs(fan.normals, fan.lengths, 45.0f);
  std::vector<Vector> sums;
  std::vector<uint32_t> corner_sum(3 * fan.normals.size(), UINT32_MAX);
  VertexScratch scratch;
  Executor one(1);
  normals_for_vertex(in, fan.vertex(), CornerSumOutput{sums, corner_sum.data()}, scratch, one);
  ASSERT_EQ(sums.size(), 3u);
  const uint32_t up_sum = corner_sum[0];
  EXPECT_EQ(corner_sum[6], up_sum);
  EXPECT_TRUE(same_bits(sums[up_sum], up));
  EXPECT_TRUE(same_bits(sums[corner_sum[3]], side));
  EXPECT_TRUE(same_bits(sums[corner_sum[9]], exact_normalized(Vector{1, 0, 2})));
  // Only the corners of the vertex are set.
  EXPECT_EQ(corner_sum[1], UINT32_MAX);
}

}  // namespace
