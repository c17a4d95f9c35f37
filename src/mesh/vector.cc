#include "mesh/vector.h"

#include <cmath>

float vec_length(const Vector& v) {
  long double sum = static_cast<long double>(v.y) * v.y + static_cast<long double>(v.x) * v.x;
  sum += static_cast<long double>(v.z) * v.z;
  return static_cast<float>(std::sqrt(static_cast<double>(sum)));
}

bool is_degenerate(float x1, float y1, float z1, float x2, float y2, float z2, float x3, float y3,
                   float z3) {
  Vector e1;
  Vector e2;
  vec_sub(e1, Vector{x1, y1, z1}, Vector{x2, y2, z2});
  vec_sub(e2, Vector{x1, y1, z1}, Vector{x3, y3, z3});
  Vector n;
  vec_cross(n, e1, e2);
  // Components no larger than 2^60 and one at least 2^-60 give a square sum between 2^-120 and
  // 2^122, whose root is a positive float: the common case needs no root. Anything else
  // (not-a-number components included, which fail the first test) is measured.
  const float ax = std::fabs(n.x);
  const float ay = std::fabs(n.y);
  const float az = std::fabs(n.z);
  constexpr float kLarge = 0x1p60f;
  constexpr float kSmall = 0x1p-60f;
  const bool in_range = ax <= kLarge && ay <= kLarge && az <= kLarge;
  if (in_range && (ax >= kSmall || ay >= kSmall || az >= kSmall)) return false;
  float length = vec_length(n);
  return length == 0.0f || std::isnan(length);
}
