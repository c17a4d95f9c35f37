#pragma once

#include "mesh/vector.h"

/// Degrees per radian, held at double precision.
inline constexpr double kDegreesPerRadian = 57.29577951308232;

/// The angle in degrees, 0 to 180, between two vectors whose 32-bit cosine is `c` (their dot
/// product over the product of their lengths, formed in extended precision and rounded to float):
/// 180 below -1, 0 above 1, else the arc cosine (double) times `kDegreesPerRadian` in extended
/// precision, rounded to float. Non-increasing in `c`. Vectors of length 0 have the angle 0.
float angle_from_cosine(float c);

/// Which neighbours pass the strict test angle(own, other) < smooth_angle, decided
/// without an arc cosine: for c in [-1, 1] the angle does not grow with c, so the test holds
/// exactly for c >= `min_cosine`.
struct AngleTest {
  /// The least 32-bit c in [-1, 1] whose angle is below the smoothing angle; 2 when there is none.
  float min_cosine = 2.0f;
  /// The test's outcome for c above 1 (angle 0), for c below -1 (angle 180), and for a vector of
  /// length 0 on either side (angle 0).
  bool above_one = false;
  bool below_minus_one = false;
  bool zero_length = false;
};

/// The test for `smooth_angle`, found by bisection over the 32-bit values of c.
AngleTest make_angle_test(float smooth_angle);

/// angle(a, b) < smooth_angle for unit-or-zero normals `a` and `b` of 32-bit lengths
/// `la` and `lb`, bit for bit as the angle itself would decide it.
bool angle_test_passes(const AngleTest& test, const Vector& a, float la, const Vector& b, float lb);
