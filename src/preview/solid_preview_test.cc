// The filled picture of the preview (-i4): drawn with the preview's own camera and projection.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "preview/preview.h"

namespace {

Vector along(const Vector& point, const Vector& direction, float amount) {
  return Vector{point.x + amount * direction.x, point.y + amount * direction.y,
                point.z + amount * direction.z};
}

/// An off-screen preview with a filled picture alone, of the cube from (-1, -1, -1) to (1, 1, 1)
/// seen from (2, 1, -2) towards the origin.
class FilledPicture : public ::testing::Test {
 protected:
  void SetUp() override {
    console_ = std::tmpfile();
    ASSERT_TRUE(preview.begin(Vector{-1, -1, -1}, Vector{1, 1, 1}, console_));
    ASSERT_NE(preview.solid_picture(), nullptr);
    ASSERT_EQ(preview.picture(), nullptr);
  }
  void TearDown() override { std::fclose(console_); }
  /// Starts the picture afresh, all black.
  void restart() { ASSERT_TRUE(preview.begin(Vector{-1, -1, -1}, Vector{1, 1, 1}, console_)); }

  const PreviewCamera& camera() const { return preview.camera(); }
  const SolidFramebuffer& pixels() const { return *preview.solid_picture(); }
  Rgb8 pixel_of(const Vector& point) const {
    const ProjectedPoint p = project_point(camera(), kScreenWidth - 1, kScreenHeight - 1, point);
    return pixels().at(p.x, p.y);
  }

  /// A triangle with its centroid at `centre` and its corners `size` from it, in the plane that
  /// the camera's right and `up` span (the camera's own up faces the eye).
  void draw_facing(const Vector& centre, float size, const Vector& up, const Vector& color) {
    const Vector& right = camera().right;
    Vector corners[3] = {along(along(centre, right, -size), up, -size),
                         along(along(centre, right, size), up, -size), along(centre, up, 2 * size)};
    preview.draw_triangle(corners, color);
  }

  std::FILE* console_ = nullptr;
  Preview preview{PreviewParts{}, preview_parts(PreviewMode::kSolid), GraphicsTarget::kOffscreen};
};

TEST_F(FilledPicture, TheNearTriangleWinsWhicheverComesFirst) {
  const Vector far_centre = camera().look_at;
  const Vector near_centre = along(camera().look_at, camera().forward, -0.5f);
  const Vector red{1, 0, 0}, green{0, 1, 0};
  // A point of the large far triangle that the small near one leaves uncovered.
  const Vector far_only = along(far_centre, camera().up, -0.9f);
  for (bool near_first : {false, true}) {
    restart();
    if (near_first) draw_facing(near_centre, 0.25f, camera().up, green);
    draw_facing(far_centre, 1.0f, camera().up, red);
    if (!near_first) draw_facing(near_centre, 0.25f, camera().up, green);
    EXPECT_EQ(pixel_of(near_centre), (Rgb8{0, 255, 0})) << near_first;
    EXPECT_EQ(pixel_of(far_only), (Rgb8{255, 0, 0})) << near_first;
  }
}

TEST_F(FilledPicture, AFacingTriangleIsBrighterThanATiltedOne) {
  // Each centred on the camera's axis, so that the direction to the eye is -forward.
  const Vector color{1, 0.2f, 0};
  const Vector& centre = camera().look_at;
  draw_facing(centre, 0.3f, camera().up, color);
  // 0.2 + 0.8 |cos|, times 255 and rounded: |cos| = 1 gives (255, 51, 0).
  EXPECT_EQ(pixel_of(centre), (Rgb8{255, 51, 0}));
  restart();
  // Turned by 60 degrees about the camera's right: |cos| = 1/2, 0.6 of (255, 51, 0).
  const float c = 0.5f, s = std::sqrt(3.0f) / 2;
  const Vector& u = camera().up;
  const Vector& f = camera().forward;
  draw_facing(centre, 0.3f, Vector{c * u.x + s * f.x, c * u.y + s * f.y, c * u.z + s * f.z}, color);
  EXPECT_EQ(pixel_of(centre), (Rgb8{153, 31, 0}));
}

TEST_F(FilledPicture, BehindTheEyeOrFarOffTheScreenDrawsNothing) {
  const Vector& eye = camera().eye;
  const Vector& up = camera().up;
  const Vector white{1, 1, 1};
  draw_facing(along(eye, camera().forward, -1.0f), 0.5f, up, white);               // wholly behind
  draw_facing(along(eye, camera().forward, 0.1f), 1.0f, camera().forward, white);  // crossing
  draw_facing(along(camera().look_at, camera().right, 1e6f), 1.0f, up, white);
  draw_facing(along(camera().look_at, up, -1e30f), 1e28f, up, white);
  draw_facing(along(camera().look_at, camera().right, 3e38f), 1e37f, up, white);
  for (const Rgb8& color : pixels().colors) ASSERT_EQ(color, Rgb8{});
  for (float depth : pixels().inverse_depth) ASSERT_EQ(depth, 0.0f);
}

TEST(FilledPictureBeside, TheScreenStillShowsItsOutlines) {
  std::FILE* console = std::tmpfile();
  const PreviewParts outlines = preview_parts(1);
  Preview both(outlines, preview_parts(PreviewMode::kSolid), GraphicsTarget::kOffscreen);
  Preview alone(outlines, PreviewParts{}, GraphicsTarget::kOffscreen);
  ASSERT_TRUE(both.begin(Vector{-1, -1, -1}, Vector{1, 1, 1}, console));
  ASSERT_TRUE(alone.begin(Vector{-1, -1, -1}, Vector{1, 1, 1}, console));
  EXPECT_TRUE(both.shows_triangles());
  EXPECT_FALSE(both.shows_boxes());
  const Vector corners[3] = {{-1, -1, 0}, {1, -1, 0}, {0, 1, 0}};
  for (Preview* preview : {&both, &alone}) {
    preview->draw_triangle(corners, Vector{0, 0.5f, 1});
    preview->draw_box(Vector{0, 0, 0}, Vector{1, 1, 1}, 1);
  }
  EXPECT_TRUE(both.graphics().framebuffer().pixels == alone.graphics().framebuffer().pixels);
  EXPECT_EQ(both.graphics().line_calls().size(), 3u);
  // The picture holds the triangle filled and no box.
  int drawn = 0;
  for (const Rgb8& color : both.solid_picture()->colors) {
    if (color == Rgb8{}) continue;
    ++drawn;
    ASSERT_EQ(color.red, 0);
    ASSERT_GT(color.blue, color.green);
  }
  EXPECT_GT(drawn, 1000);
  std::fclose(console);
}

}  // namespace
