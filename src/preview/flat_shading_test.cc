/*
 * Checks the brightness against cosines worked out by hand and the channel conversion against
 * exact bytes, including triangles without a normal, extreme coordinates and colors outside [0,
 * 1]; the tests share no state.
 */
#include "preview/flat_shading.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(FaceBrightness, FromTheAngleToTheEyeEitherSideAlike) {
  const Vector eye{0, 0, -10};
  const double kPi = std::acos(-1.0);
  // A triangle about the point on the axis, turned by `angle` about the x axis.
  const struct {
    double angle_degrees;
    double brightness;
  } cases[] = {{0, 1.0}, {60, 0.6}, {90, kAmbientShare}, {120, 0.6}, {180, 1.0}};
  for (const auto& c : cases) {
    const double a = c.angle_degrees * kPi / 180.0;
    const float s = static_cast<float>(std::sin(a)), k = static_cast<float>(std::cos(a));
    // Corners (-1, -1), (1, -1), (0, 2) in the triangle's own plane, centroid at the origin.
    const Vector corners[3] = {{-1, -k, -s}, {1, -k, -s}, {0, 2 * k, 2 * s}};
    // At 60 degrees the normal is (0, -6s, 6k) and the direction to the eye (0, 0, -10), so the
    // cosine's size is 60k / 60 = 0.5 and the brightness 0.2 + 0.8 * 0.5 = 0.6.
    EXPECT_NEAR(face_brightness(corners, eye), c.brightness, 1e-6) << c.angle_degrees;
    // Swapping two corners negates the normal and leaves the centroid in place, so the two results
    // must match exactly.
    const Vector reversed[3] = {corners[0], corners[2], corners[1]};
    EXPECT_EQ(face_brightness(reversed, eye), face_brightness(corners, eye)) << c.angle_degrees;
  }
}

TEST(FaceBrightness, AmbientAloneWithoutANormalOrADirection) {
  const Vector line[3] = {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}};
  EXPECT_EQ(face_brightness(line, Vector{0, 0, -5}), kAmbientShare);
  const Vector at_eye[3] = {{-1, 0, 0}, {1, 0, 0}, {0, 0, 0}};
  EXPECT_EQ(face_brightness(at_eye, Vector{0, 0, 0}), kAmbientShare);
  const float huge = std::numeric_limits<float>::max();
  // The width, 2 * huge, exceeds float's range but not double's: the cosine comes to about 4e-38,
  // too small to change kAmbientShare when added.
  const Vector overflowing[3] = {{-huge, 0, 0}, {huge, 0, 0}, {0, huge, 0}};
  EXPECT_EQ(face_brightness(overflowing, Vector{0, 0, -5}), kAmbientShare);
}

TEST(ShadedColor, ScaledClampedAndRoundedHalvesUp) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    Vector color;
    double brightness;
    Rgb8 expected;
  } cases[] = {
      {{1, 0.5f, 0}, 1.0, {255, 128, 0}},  // 127.5 rounds up
      {{1, 1, 1}, 0.2, {51, 51, 51}},
      {{0.25f, 0.5f, 1}, 0.6, {38, 77, 153}},  // 38.25, 76.5, 153
      {{2, -1, nan}, 1.0, {255, 0, 0}},        // clamped; not a number counts as 0
      {{1, 1, 1}, 0.0, {0, 0, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shaded_color(c.color, c.brightness), c.expected)
        << c.color.x << " " << c.color.y << " " << c.color.z << " x " << c.brightness;
  }
}

}  // namespace
