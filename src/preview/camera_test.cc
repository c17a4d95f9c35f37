#include "preview/camera.h"

#include <gtest/gtest.h>

namespace {

constexpr int kMaxX = 639;
constexpr int kMaxY = 479;

void expect_near(const Vector& actual, float x, float y, float z, const char* what) {
  EXPECT_NEAR(actual.x, x, 1e-4) << what;
  EXPECT_NEAR(actual.y, y, 1e-4) << what;
  EXPECT_NEAR(actual.z, z, 1e-4) << what;
}

TEST(PlaceCamera, UnitCubeLooksAtItsCenterFromAbove) {
  const PreviewCamera camera = place_camera(Vector{-1, -1, -1}, Vector{1, 1, 1});
  EXPECT_EQ(camera.eye.x, 2.0f);
  EXPECT_EQ(camera.eye.y, 1.0f);
  EXPECT_EQ(camera.eye.z, -2.0f);
  EXPECT_EQ(camera.look_at.x, 0.0f);
  EXPECT_EQ(camera.look_at.y, 0.0f);
  EXPECT_EQ(camera.look_at.z, 0.0f);
  expect_near(camera.forward, -2.0f / 3, -1.0f / 3, 2.0f / 3, "forward");
  expect_near(camera.up, -0.2357f, 0.9428f, 0.2357f, "up");
  expect_near(camera.right, 0.7071f, 0.0f, 0.7071f, "right");
}

TEST(PlaceCamera, EyeDepthFollowsTheCenterNotATenthOfIt) {
  // Center (1, 1, 100), size (2, 2, 20): the eye stands back by the extent of each axis.
  const PreviewCamera camera = place_camera(Vector{0, 0, 90}, Vector{2, 2, 110});
  EXPECT_EQ(camera.eye.x, 21.0f);
  EXPECT_EQ(camera.eye.y, 2.0f);
  EXPECT_EQ(camera.eye.z, 98.0f);
  EXPECT_EQ(camera.look_at.z, 100.0f);
}

TEST(PlaceCamera, ShiftedBoxGivesTheSamePicture) {
  // Only the box's shape decides the view: moving the box moves the eye along.
  const PreviewCamera near_origin = place_camera(Vector{-1, -2, -3}, Vector{1, 2, 3});
  const PreviewCamera far_away = place_camera(Vector{-1, -2, 997}, Vector{1, 2, 1003});
  for (const Vector& corner : {Vector{1, 2, 3}, Vector{-1, 2, -3}, Vector{0.5f, -1, 0}}) {
    const ProjectedPoint a = project_point(near_origin, kMaxX, kMaxY, corner);
    const ProjectedPoint b =
        project_point(far_away, kMaxX, kMaxY, Vector{corner.x, corner.y, corner.z + 1000});
    EXPECT_NEAR(a.x, b.x, 1);
    EXPECT_NEAR(a.y, b.y, 1);
    EXPECT_NEAR(a.depth, b.depth, 1e-3);
  }
}

TEST(ProjectPoint, UnitCubeCenterAndCorner) {
  const PreviewCamera camera = place_camera(Vector{-1, -1, -1}, Vector{1, 1, 1});
  const ProjectedPoint origin = project_point(camera, kMaxX, kMaxY, Vector{0, 0, 0});
  EXPECT_EQ(origin.x, 319);
  EXPECT_EQ(origin.y, 239);
  EXPECT_NEAR(origin.depth, 3.0f, 1e-5);
  const ProjectedPoint corner = project_point(camera, kMaxX, kMaxY, Vector{1, 1, 1});
  EXPECT_EQ(corner.x, 573);
  EXPECT_EQ(corner.y, 70);
  EXPECT_NEAR(corner.depth, 8.0f / 3, 1e-5);
}

TEST(ProjectPoint, ScreenMappingWithAnAxisAlignedCamera) {
  // Looking along +z from (0, 0, -2): r = x, u = y and f = z + 2, all exact.
  const PreviewCamera camera{Vector{0, 0, -2}, Vector{0, 0, 0}, Vector{0, 0, 1}, Vector{0, 1, 0},
                             Vector{1, 0, 0}};
  struct Case {
    Vector point;
    int16_t x, y;
  } cases[] = {
      {{0, 0, 1}, 319, 239},      // the view's center: 639 / 2 and 479 / 2, truncated
      {{2, 0, 1}, 639, 239},      // r / f = 2/3 reaches the right edge
      {{-2, 0, 1}, 0, 239},       // and the left one
      {{0, 1.5f, 1}, 319, 0},     // u / f = 1/2 reaches the top edge
      {{0, -1.5f, 1}, 319, 479},  // and the bottom one
      {{1, 1, 1}, 479, 79},       // 639 * 0.75 = 479.25; y has no 0.75: 479 / 6 = 79.8
      {{-4, 0, 1}, -319, 239},    // -319.5 truncates toward zero, not down
      {{0, 3, 1}, 319, -239},     // above the screen: -239.5 becomes -239
      {{0, 0, 3 + 1e-6f}, 319, 239},
  };
  for (const Case& c : cases) {
    const ProjectedPoint p = project_point(camera, kMaxX, kMaxY, c.point);
    EXPECT_EQ(p.x, c.x) << c.point.x << " " << c.point.y << " " << c.point.z;
    EXPECT_EQ(p.y, c.y) << c.point.x << " " << c.point.y << " " << c.point.z;
    EXPECT_EQ(p.depth, c.point.z + 2) << c.point.z;
  }
}

TEST(ProjectPoint, PointsOnOrNearTheEyePlaneDoNotFail) {
  const PreviewCamera camera = place_camera(Vector{-1, -1, -1}, Vector{1, 1, 1});
  // The eye itself: every product is exactly 0, so the quotients are 0 / 0.
  const ProjectedPoint at_eye = project_point(camera, kMaxX, kMaxY, camera.eye);
  EXPECT_EQ(at_eye.depth, 0.0f);

  const PreviewCamera axis{Vector{0, 0, -2}, Vector{0, 0, 0}, Vector{0, 0, 1}, Vector{0, 1, 0},
                           Vector{1, 0, 0}};
  // On the plane but off the axis: x / 0 is infinite.
  const ProjectedPoint beside = project_point(axis, kMaxX, kMaxY, Vector{1, -1, -2});
  EXPECT_EQ(beside.depth, 0.0f);
  // Just in front of the plane the pixels lie far outside the 16-bit range: clamped to its ends.
  const ProjectedPoint close = project_point(axis, kMaxX, kMaxY, Vector{1, -1, -2 + 1e-6f});
  EXPECT_GT(close.depth, 0.0f);
  EXPECT_EQ(close.x, 32767);
  EXPECT_EQ(close.y, 32767);
  const ProjectedPoint close_left = project_point(axis, kMaxX, kMaxY, Vector{-1, 1, -2 + 1e-6f});
  EXPECT_EQ(close_left.x, -32768);
  EXPECT_EQ(close_left.y, -32768);
  // Behind the eye: negative depth, still no failure.
  EXPECT_LT(project_point(axis, kMaxX, kMaxY, Vector{0, 0, -5}).depth, 0.0f);
}

}  // namespace
