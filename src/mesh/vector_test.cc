/*
 * Checks the vector arithmetic where floats are awkward: signed zeros, NaN, underflow, overflow,
 * and results written over their own operands. Most tests walk a table of worked cases, while one
 * compares `is_degenerate` with a cross product length computed step by step on random corners.
 * The tests keep no state between them, so they can run in any order.
 */
#include "mesh/vector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace {

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();

TEST(IsDegenerate, CoincidentCollinearOrVanishingCorners) {
  struct Case {
    const char* what;
    float c[9];
    bool degenerate;
  };
  // The nearly collinear row has a cross product of 1e-7, and edges of 1e-20 give 1e-40, which a
  // float still holds as a subnormal; neither may count as zero.
  const Case cases[] = {
      {"right triangle", {0, 0, 0, 1, 0, 0, 0, 1, 0}, false},
      {"collinear along x", {0, 0, 0, 1, 0, 0, 2, 0, 0}, true},
      {"collinear along the diagonal", {0, 0, 0, 1, 1, 1, 2, 2, 2}, true},
      {"collinear, third corner between", {0, 0, 0, 2, 4, 6, 1, 2, 3}, true},
      {"corners 1 and 2 equal", {3, 4, 5, 3, 4, 5, 9, -1, 2}, true},
      {"corners 1 and 3 equal", {3, 4, 5, 9, -1, 2, 3, 4, 5}, true},
      {"corners 2 and 3 equal", {9, -1, 2, 3, 4, 5, 3, 4, 5}, true},
      {"all corners equal", {1, 1, 1, 1, 1, 1, 1, 1, 1}, true},
      {"0.0 and -0.0 are one corner", {0, 0, 0, -0.0f, -0.0f, -0.0f, 0, 1, 0}, true},
      {"nearly but not exactly collinear", {0, 0, 0, 1, 0, 0, 2, 1e-7f, 0}, false},
      // The cross product of edges near 1e-30 underflows to zero; near 1e-10 it does not.
      {"edges near 1e-30", {0, 0, 0, 1e-30f, 0, 0, 0, 1e-30f, 0}, true},
      {"edges near 1e-10", {0, 0, 0, 1e-10f, 0, 0, 0, 1e-10f, 0}, false},
      {"edges near 1e-20", {0, 0, 0, 1e-20f, 0, 0, 0, 1e-20f, 0}, false},
      {"far from the origin", {1e6f, 1e6f, 0, 1e6f + 1, 1e6f, 0, 1e6f, 1e6f + 1, 0}, false},
      {"a corner that is not a number", {kNan, 0, 0, 1, 0, 0, 0, 1, 0}, true},
  };
  for (const Case& c : cases) {
    const float* p = c.c;
    EXPECT_EQ(is_degenerate(p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8]), c.degenerate)
        << c.what;
  }
}

TEST(IsDegenerate, AgreesWithTheLengthOfTheCrossProductAtEveryScale) {
  // Corners at scales from 1e-38 to 1e38, so that cross products underflow, overflow or give
  // not-a-number components; the test must be the length test itself.
  std::mt19937 random(5);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  // Powers from 2^-126 to 2^127 span the normal floats, so each scale is itself finite and
  // nonzero.
  std::uniform_int_distribution<int> exponent(-126, 127);
  for (int i = 0; i < 300000; ++i) {
    float p[9];
    const float scale = std::ldexp(1.0f, exponent(random));
    // Every third round draws a separate scale for each coordinate, mixing huge and tiny values in
    // one triangle; the others share one scale.
    for (float& v : p) v = unit(random) * (i % 3 == 0 ? std::ldexp(1.0f, exponent(random)) : scale);
    if (i % 5 == 0) p[6] = p[0] + (p[3] - p[0]) * 2;  // close to collinear in x
    Vector e1;
    Vector e2;
    vec_sub(e1, Vector{p[0], p[1], p[2]}, Vector{p[3], p[4], p[5]});
    vec_sub(e2, Vector{p[0], p[1], p[2]}, Vector{p[6], p[7], p[8]});
    Vector n;
    vec_cross(n, e1, e2);
    const float length = vec_length(n);
    // An infinite length is not degenerate; only zero and NaN are.
    const bool expected = length == 0.0f || std::isnan(length);
    ASSERT_EQ(is_degenerate(p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8]), expected)
        << p[0] << " " << p[1] << " " << p[2] << " / " << p[3] << " " << p[4] << " " << p[5]
        << " / " << p[6] << " " << p[7] << " " << p[8];
  }
}

TEST(FloatMinMax, ReturnTheSecondOfTwoEqualValues) {
  struct Case {
    float a, b, min, max;
  };
  // Only the rows with zeros of opposite sign show which operand came back: for (0.0, -0.0) both
  // functions must return -0.0, the second.
  const Case cases[] = {
      {1, 2, 1, 2},
      {2, 1, 1, 2},
      {-3, 3, -3, 3},
      {0.0f, -0.0f, -0.0f, -0.0f},
      {-0.0f, 0.0f, 0.0f, 0.0f},
      {5, 5, 5, 5},
  };
  for (const Case& c : cases) {
    float min = float_min(c.a, c.b);
    float max = float_max(c.a, c.b);
    EXPECT_EQ(min, c.min) << c.a << " " << c.b;
    // 0.0 == -0.0 holds, so the comparison above cannot tell the zeros apart; the sign bit can.
    EXPECT_EQ(std::signbit(min), std::signbit(c.min)) << "float_min(" << c.a << ", " << c.b << ")";
    EXPECT_EQ(max, c.max) << c.a << " " << c.b;
    EXPECT_EQ(std::signbit(max), std::signbit(c.max)) << "float_max(" << c.a << ", " << c.b << ")";
  }
}

TEST(VecAddSub, TheResultMayBeAnOperand) {
  Vector v{5, 7, 9};
  const Vector w{1, 2, 3};
  vec_sub(v, v, w);
  EXPECT_EQ(v.x, 4.0f);
  EXPECT_EQ(v.y, 5.0f);
  EXPECT_EQ(v.z, 6.0f);

  // Here the result overwrites the subtrahend, so each component has to be read before it is
  // written: 5 - 1 = 4.
  Vector a{5, 7, 9};
  Vector b{1, 2, 3};
  vec_sub(b, a, b);
  EXPECT_EQ(b.x, 4.0f);
  EXPECT_EQ(b.y, 5.0f);
  EXPECT_EQ(b.z, 6.0f);

  Vector d{1, 2, 3};
  vec_add(d, d, d);
  EXPECT_EQ(d.x, 2.0f);
  EXPECT_EQ(d.y, 4.0f);
  EXPECT_EQ(d.z, 6.0f);
}

TEST(VecLength, SumsBeyondTheFloatRangeStayFinite) {
  struct Case {
    Vector v;
    float length;
  };
  const Case cases[] = {
      {{3, 4, 0}, 5},
      {{0, 3, 4}, 5},
      {{2, 3, 6}, 7},
      {{3e30f, 4e30f, 0}, 5e30f},     // the squares overflow a float
      {{3e-30f, 0, 4e-30f}, 5e-30f},  // the squares underflow a float
      {{0, 0, 0}, 0},
  };
  for (const Case& c : cases) {
    // Values such as 3e30f are rounded decimals, so the length is compared within a few units in
    // the last place.
    EXPECT_FLOAT_EQ(vec_length(c.v), c.length) << c.v.x << " " << c.v.y << " " << c.v.z;
  }
}

TEST(VecCross, RightHandedBasis) {
  Vector r;
  vec_cross(r, Vector{1, 0, 0}, Vector{0, 1, 0});
  EXPECT_EQ(r.x, 0.0f);
  EXPECT_EQ(r.y, 0.0f);
  EXPECT_EQ(r.z, 1.0f);
  // Worked by hand: 3*7 - 4*6 = -3, 4*5 - 2*7 = 6, 2*6 - 3*5 = -3. Swapped operands would flip
  // every sign.
  vec_cross(r, Vector{2, 3, 4}, Vector{5, 6, 7});
  EXPECT_EQ(r.x, -3.0f);
  EXPECT_EQ(r.y, 6.0f);
  EXPECT_EQ(r.z, -3.0f);
}

TEST(VecDot, IsNotRoundedToAFloat) {
  long double d = vec_dot(Vector{1e30f, 0, 0}, Vector{1e30f, 0, 0});
  EXPECT_TRUE(std::isfinite(d));
  // (1 + 2^-23) squared keeps its 2^-46 term, which a float cannot hold.
  const float f = 1.0f + 0x1p-23f;
  // Two 24-bit significands multiply to at most 48 bits, so this product is exact.
  long double exact = static_cast<long double>(f) * f;
  EXPECT_EQ(vec_dot(Vector{0, f, 0}, Vector{0, f, 0}), exact);
  // Makes sure the case can tell the difference: rounding to float changes the value, so a
  // `vec_dot` that rounded would fail the check before.
  EXPECT_NE(static_cast<long double>(static_cast<float>(exact)), exact);
}

}  // namespace
