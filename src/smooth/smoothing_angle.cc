#include "smooth/smoothing_angle.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

/// Position of a float in the order of values, as an integer: adjacent floats differ by 1, and
/// 0.0 and -0.0 share a position.
int64_t float_order(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  return (bits >> 31) != 0 ? -static_cast<int64_t>(bits & 0x7fffffffu) : static_cast<int64_t>(bits);
}

float float_at_order(int64_t order) {
  uint32_t bits =
      order < 0 ? static_cast<uint32_t>(-order) | 0x80000000u : static_cast<uint32_t>(order);
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

}  // namespace

float angle_from_cosine(float c) {
  if (c < -1.0f) return 180.0f;
  if (c > 1.0f) return 0.0f;
  // The product is formed at extended precision, like all arithmetic between two stores (formed
  // in double instead, it rounds to the same 32-bit angle for every c in [-1, 1]).
  return static_cast<float>(static_cast<long double>(std::acos(static_cast<double>(c))) *
                            kDegreesPerRadian);
}

AngleTest make_angle_test(float smooth_angle) {
  AngleTest test;
  test.above_one = 0.0f < smooth_angle;
  test.below_minus_one = 180.0f < smooth_angle;
  test.zero_length = 0.0f < smooth_angle;
  if (!(angle_from_cosine(1.0f) < smooth_angle)) return test;
  // Invariant: the test fails at `low` (or `low` is below -1) and holds at `high`.
  int64_t low = float_order(-1.0f) - 1;
  int64_t high = float_order(1.0f);
  while (high - low > 1) {
    int64_t middle = low + (high - low) / 2;
    if (angle_from_cosine(float_at_order(middle)) < smooth_angle) {
      high = middle;
    } else {
      low = middle;
    }
  }
  test.min_cosine = float_at_order(high);
  return test;
}

bool angle_test_passes(const AngleTest& test, const Vector& a, float la, const Vector& b,
                       float lb) {
  long double product = static_cast<long double>(la) * lb;
  if (!(product > 0.0L)) return test.zero_length;
  float c = static_cast<float>(vec_dot(a, b) / product);
  if (c < -1.0f) return test.below_minus_one;
  if (c > 1.0f) return test.above_one;
  // A c that is not a number fails, as its angle would.
  return c >= test.min_cosine;
}
