/*
 * Turns a triangle's corners and the eye's position into a brightness, then a color and that
 * brightness into 8-bit channels; the two steps share no state, and float coordinates are widened
 * to double before they are subtracted.
 */
#include "preview/flat_shading.h"

#include <algorithm>
#include <cmath>

namespace {

struct Direction {
  double x, y, z;
};

Direction difference(const Vector& a, const Vector& b) {
  return Direction{static_cast<double>(a.x) - b.x, static_cast<double>(a.y) - b.y,
                   static_cast<double>(a.z) - b.z};
}

double dot(const Direction& a, const Direction& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

uint8_t to_channel(double value) {
  // The comparison is false for not a number, which therefore counts as 0.
  if (!(value > 0.0)) return 0;
  // Leaving here, infinity included, keeps the cast below within 0 to 255.
  if (value >= 1.0) return 255;
  return static_cast<uint8_t>(std::floor(value * 255.0 + 0.5));
}

}  // namespace

double face_brightness(const Vector corners[3], const Vector& eye) {
  const Direction u = difference(corners[1], corners[0]);
  const Direction v = difference(corners[2], corners[0]);
  const Direction normal{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
  const Direction centroid{(static_cast<double>(corners[0].x) + corners[1].x + corners[2].x) / 3.0,
                           (static_cast<double>(corners[0].y) + corners[1].y + corners[2].y) / 3.0,
                           (static_cast<double>(corners[0].z) + corners[1].z + corners[2].z) / 3.0};
  const Direction to_eye{eye.x - centroid.x, eye.y - centroid.y, eye.z - centroid.z};
  const double lengths = std::sqrt(dot(normal, normal)) * std::sqrt(dot(to_eye, to_eye));
  // The negated test catches not a number as well as 0, so the division below has a positive,
  // finite divisor.
  if (!(lengths > 0.0) || !std::isfinite(lengths)) return kAmbientShare;
  // The absolute value makes the corners' winding irrelevant; the cap absorbs rounding that could
  // lift the quotient just above 1.
  const double cosine = std::min(1.0, std::fabs(dot(normal, to_eye)) / lengths);
  return kAmbientShare + (1.0 - kAmbientShare) * cosine;
}

Rgb8 shaded_color(const Vector& color, double brightness) {
  return Rgb8{to_channel(color.x * brightness), to_channel(color.y * brightness),
              to_channel(color.z * brightness)};
}
