#include "preview/preview.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

/// What a function printed on its console.
class Console {
 public:
  Console() : file_(std::tmpfile()) {}
  ~Console() { std::fclose(file_); }
  std::FILE* file() const { return file_; }
  std::string text() const {
    std::fflush(file_);
    std::rewind(file_);
    std::string text;
    for (int c; (c = std::fgetc(file_)) != EOF;) text += static_cast<char>(c);
    return text;
  }

 private:
  std::FILE* file_;
};

TEST(TriangleColorIndex, ThresholdsAreStrict) {
  struct Case {
    Vector color;
    int index;
  } cases[] = {
      {{1, 1, 1}, 15},           // white, also the color of lines without one
      {{1, 0, 0}, 4},            // red
      {{1, 1, 0}, 14},           // yellow
      {{0.7f, 0.7f, 0}, 6},      // brown: bright only above 1.5
      {{0.5f, 0.5f, 0.5f}, 7},   // light gray: the sum is exactly 1.5
      {{0.6f, 0.6f, 0.6f}, 15},  // white
      {{0, 0, 0}, 8},            // nothing above 0.3: dark gray
      {{0.2f, 0.2f, 0.2f}, 8},
      {{0.3f, 0, 0}, 4},  // the float 0.3 lies above the double 0.3
      {{0, 0, 0.3f}, 1},
      {{0.29999998f, 0, 0}, 8},  // the float just below 0.3 is not above
                                 // it
      {{0.25f, 0.25f, 1}, 1},    // the colors that wuson.txt uses
      {{0, 0.5f, 1}, 3},
      {{0, 1, 0.25f}, 2},
      {{0.5f, 1, 0}, 6},
      {{1, 0.25f, 0.25f}, 4},
      {{0, 0, 1.6f}, 9},  // light blue: one component alone can make it
                          // bright
  };
  for (const Case& c : cases) {
    EXPECT_EQ(triangle_color_index(c.color), c.index)
        << c.color.x << " " << c.color.y << " " << c.color.z;
  }
}

/// An off-screen preview of the cube from (-1, -1, -1) to (1, 1, 1), seen from (2, 1, -2).
class OffscreenPreview : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(preview.begin(Vector{-1, -1, -1}, Vector{1, 1, 1}, console.file()));
  }

  ProjectedPoint project(const Vector& point) const {
    return project_point(preview.camera(), kScreenWidth - 1, kScreenHeight - 1, point);
  }
  const Framebuffer& pixels() const { return preview.graphics().framebuffer(); }
  const std::vector<LineCall>& lines() const { return preview.graphics().line_calls(); }
  int count(uint8_t color) const {
    int n = 0;
    for (uint8_t p : pixels().pixels) n += p == color;
    return n;
  }

  Console console;
  Preview preview{GraphicsTarget::kOffscreen};
};

TEST_F(OffscreenPreview, StartsBlackAndSilent) {
  EXPECT_EQ(console.text(), "");
  EXPECT_EQ(count(0), kScreenWidth * kScreenHeight);
  EXPECT_EQ(preview.graphics().max_x(), 639);
  EXPECT_EQ(preview.graphics().max_y(), 479);
}

TEST_F(OffscreenPreview, TriangleEdgesInOrderAndInItsColor) {
  const Vector corners[3] = {{0, 0, 0}, {1, 1, 1}, {0.5f, -0.5f, 0.5f}};
  preview.draw_triangle(corners, Vector{1, 1, 0});
  ProjectedPoint p[3];
  for (int k = 0; k < 3; ++k) p[k] = project(corners[k]);
  ASSERT_EQ(lines().size(), 3u);
  for (int k = 0; k < 3; ++k) {
    const LineCall& line = lines()[k];
    const ProjectedPoint& from = p[k];
    const ProjectedPoint& to = p[(k + 1) % 3];
    EXPECT_EQ(line.x1, from.x) << k;
    EXPECT_EQ(line.y1, from.y) << k;
    EXPECT_EQ(line.x2, to.x) << k;
    EXPECT_EQ(line.y2, to.y) << k;
    EXPECT_EQ(line.color, 14) << k;
    EXPECT_EQ(pixels().at(from.x, from.y), 14) << k;
  }
  // The origin is (319, 239): the pixels are those of the framebuffer, not just the call list.
  EXPECT_EQ(pixels().at(319, 239), 14);
  EXPECT_GT(count(14), 100);
  EXPECT_EQ(count(14) + count(0), kScreenWidth * kScreenHeight);
}

TEST_F(OffscreenPreview, TriangleReachingTheEyePlaneIsLeftOutWhole) {
  const Vector eye = preview.camera().eye;
  const Vector behind{3, 1.5f, -3};  // further back along the view line than the eye
  ASSERT_LT(project(behind).depth, 0.0f);
  const Vector behind_last[3] = {{0, 0, 0}, {1, 0, 0}, behind};
  const Vector on_plane[3] = {eye, {0, 0, 0}, {1, 0, 0}};
  preview.draw_triangle(behind_last, Vector{1, 1, 1});
  preview.draw_triangle(on_plane, Vector{1, 1, 1});
  EXPECT_TRUE(lines().empty());
  EXPECT_EQ(count(0), kScreenWidth * kScreenHeight);

  // The next triangle in front is drawn as usual.
  const Vector in_front[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  preview.draw_triangle(in_front, Vector{1, 0, 0});
  EXPECT_EQ(lines().size(), 3u);
  EXPECT_GT(count(4), 0);
}

TEST_F(OffscreenPreview, BoxEdgesInOrderOverNumberedCorners) {
  const Vector center{0.25f, -0.5f, 0.5f};
  const Vector half{0.5f, 0.25f, 0.75f};
  preview.draw_box(center, half, 5);

  // Corner k lies on the + side of x, y, z when k has the bit 4, 2, 1.
  ProjectedPoint corner[8];
  for (int k = 0; k < 8; ++k) {
    corner[k] =
        project(Vector{center.x + (k & 4 ? half.x : -half.x), center.y + (k & 2 ? half.y : -half.y),
                       center.z + (k & 1 ? half.z : -half.z)});
  }
  const int edges[12][2] = {{0, 1}, {1, 3}, {3, 2}, {2, 0}, {0, 4}, {4, 6},
                            {6, 2}, {3, 7}, {7, 5}, {5, 1}, {6, 7}, {4, 5}};
  ASSERT_EQ(lines().size(), 12u);
  for (int e = 0; e < 12; ++e) {
    const LineCall& line = lines()[e];
    EXPECT_EQ(line.x1, corner[edges[e][0]].x) << "edge " << e;
    EXPECT_EQ(line.y1, corner[edges[e][0]].y) << "edge " << e;
    EXPECT_EQ(line.x2, corner[edges[e][1]].x) << "edge " << e;
    EXPECT_EQ(line.y2, corner[edges[e][1]].y) << "edge " << e;
    EXPECT_EQ(line.color, 5) << "edge " << e;
  }
  for (const ProjectedPoint& p : corner) EXPECT_EQ(pixels().at(p.x, p.y), 5);
  EXPECT_EQ(count(5) + count(0), kScreenWidth * kScreenHeight);
}

TEST_F(OffscreenPreview, BoxWithACornerBehindTheEyeIsLeftOutWhole) {
  // Of this box only corner 6 (+x, +y, -z), the seventh projected, lies behind the eye's plane.
  const Vector center{0, 0, 0};
  const Vector half{2, 1.5f, 2};
  for (int k = 0; k < 8; ++k) {
    const float depth =
        project(Vector{k & 4 ? 2.0f : -2.0f, k & 2 ? 1.5f : -1.5f, k & 1 ? 2.0f : -2.0f}).depth;
    if (k == 6) {
      ASSERT_LT(depth, 0.0f);
    } else {
      ASSERT_GT(depth, 0.0f) << k;
    }
  }
  preview.draw_box(center, half, 3);
  // Corner 0 exactly on the eye.
  const Vector eye = preview.camera().eye;
  preview.draw_box(Vector{eye.x + 1, eye.y + 1, eye.z + 1}, Vector{1, 1, 1}, 3);
  EXPECT_TRUE(lines().empty());
  EXPECT_EQ(count(0), kScreenWidth * kScreenHeight);
}

TEST_F(OffscreenPreview, BoxesOnlyWithTheRootLastInBlue) {
  struct Box {
    Vector center, half;
    int16_t level;
  };
  // A three-level tree in the writer's order: every group's box after those of its children.
  const Box boxes[] = {
      {{-0.75f, 0, 0}, {0.25f, 1, 1}, 3},  // the left child's two children
      {{-0.25f, 0, 0}, {0.25f, 1, 1}, 3}, {{-0.5f, 0, 0}, {0.5f, 1, 1}, 2},  // the left child
      {{0.5f, 0, 0}, {0.5f, 1, 1}, 2},                                       // the right child
      {{0, 0, 0}, {1, 1, 1}, 1},                                             // the root
  };
  for (const Box& box : boxes) preview.draw_box(box.center, box.half, box.level);

  ASSERT_EQ(lines().size(), 5u * 12);
  for (size_t i = 0; i < lines().size(); ++i) {
    EXPECT_EQ(lines()[i].color, boxes[i / 12].level) << "line " << i;
  }
  // Where each level's edges lie on the screen, drawn alone.
  Framebuffer level_edges[4];
  for (const Box& box : boxes) {
    ProjectedPoint p[8];
    for (int k = 0; k < 8; ++k) {
      p[k] = project(Vector{box.center.x + (k & 4 ? box.half.x : -box.half.x),
                            box.center.y + (k & 2 ? box.half.y : -box.half.y),
                            box.center.z + (k & 1 ? box.half.z : -box.half.z)});
    }
    for (int a = 0; a < 8; ++a) {
      for (int bit : {1, 2, 4}) {
        if (a & bit) continue;
        rasterize_line(level_edges[box.level], p[a].x, p[a].y, p[a | bit].x, p[a | bit].y, 1);
      }
    }
  }
  // Each pixel shows the shallowest level whose edges pass there: blue wherever the root's
  // edges run (also over the children's outer edges), green and cyan only where no box drawn
  // later passes, black elsewhere.
  int shown[4] = {0, 0, 0, 0};
  for (size_t i = 0; i < pixels().pixels.size(); ++i) {
    int expected = 0;
    for (int level = 3; level >= 1; --level) {
      if (level_edges[level].pixels[i] != 0) expected = level;
    }
    ASSERT_EQ(pixels().pixels[i], expected)
        << "pixel " << i % kScreenWidth << "," << i / kScreenWidth;
    ++shown[expected];
  }
  EXPECT_GT(shown[1], 500);
  EXPECT_GT(shown[2], 100);  // the children's shared face at x = 0
  EXPECT_GT(shown[3], 100);  // the grandchildren's at x = -0.5
}

TEST_F(OffscreenPreview, LevelsPastFifteenShowAsWhite) {
  preview.draw_box(Vector{0, 0, 0}, Vector{1, 1, 1}, 17);
  EXPECT_EQ(lines().front().color, 17);
  EXPECT_GT(count(15), 0);
  EXPECT_EQ(count(15) + count(0), kScreenWidth * kScreenHeight);
}

TEST_F(OffscreenPreview, EndPromptsAndCloses) {
  const Vector corners[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  preview.draw_triangle(corners, Vector{1, 1, 1});
  preview.end(console.file());
  EXPECT_EQ(console.text(), "Conversion complete.\nPress any key.");
  EXPECT_FALSE(preview.graphics().is_open());
  // The picture stays for inspection, and nothing more is drawn once closed.
  preview.draw_triangle(corners, Vector{1, 0, 0});
  EXPECT_EQ(lines().size(), 3u);
  EXPECT_EQ(count(4), 0);
  preview.end(console.file());
  EXPECT_EQ(console.text(), "Conversion complete.\nPress any key.");
}

/// A few triangles and boxes in the writer's order, some crossing each other.
void draw_scene(Preview& preview) {
  const Vector triangles[][3] = {{{0, 0, 0}, {1, 1, 1}, {0.5f, -0.5f, 0.5f}},
                                 {{-1, -1, 0}, {1, -1, 0}, {0, 1, 0}},
                                 {{-0.5f, 0, -1}, {0.5f, 0, -1}, {0, 0.8f, 1}}};
  const Vector colors[] = {{1, 1, 0}, {0, 0.5f, 1}, {1, 0.25f, 0.25f}};
  preview.draw_triangle(triangles[0], colors[0]);
  preview.draw_triangle(triangles[1], colors[1]);
  preview.draw_box(Vector{0, 0, 0.25f}, Vector{0.75f, 1, 0.5f}, 2);
  preview.draw_triangle(triangles[2], colors[2]);
  preview.draw_box(Vector{0, 0, 0}, Vector{1, 1, 1}, 1);
}

/// What a screen showing only `parts` holds after draw_scene.
Framebuffer drawn_alone(PreviewParts parts, std::FILE* console) {
  Preview alone(parts, PreviewParts{}, GraphicsTarget::kOffscreen);
  EXPECT_TRUE(alone.begin(Vector{-1, -1, -1}, Vector{1, 1, 1}, console));
  draw_scene(alone);
  return alone.graphics().framebuffer();
}

TEST(PreviewParts, FromTheLevelsOfTheCommandLine) {
  const struct {
    int level;
    bool triangles, boxes, filled;
  } cases[] = {{0, false, false, false}, {1, true, false, false}, {2, true, true, false},
               {3, false, true, false},  {4, true, false, true},  {5, false, false, false},
               {-1, false, false, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(preview_parts(c.level).triangles, c.triangles) << c.level;
    EXPECT_EQ(preview_parts(c.level).boxes, c.boxes) << c.level;
    EXPECT_EQ(preview_parts(c.level).filled, c.filled) << c.level;
  }
  // The modes of the settings show what their levels show.
  const struct {
    PreviewMode mode;
    int level;
  } modes[] = {{PreviewMode::kNone, 0},
               {PreviewMode::kObject, 1},
               {PreviewMode::kObjectAndBounds, 2},
               {PreviewMode::kBoundsOnly, 3},
               {PreviewMode::kSolid, 4}};
  for (const auto& m : modes) {
    EXPECT_EQ(preview_parts(m.mode).triangles, preview_parts(m.level).triangles) << m.level;
    EXPECT_EQ(preview_parts(m.mode).boxes, preview_parts(m.level).boxes) << m.level;
    EXPECT_EQ(preview_parts(m.mode).filled, preview_parts(m.level).filled) << m.level;
  }
}

TEST(PreviewPicture, EachViewShowsItsOwnPartsDrawnAlike) {
  const PreviewParts none{}, triangles{true, false}, both{true, true}, boxes{false, true};
  const struct {
    PreviewParts screen, picture;
  } cases[] = {{both, triangles},      {both, boxes}, {triangles, boxes}, {boxes, triangles},
               {triangles, triangles}, {none, both},  {none, boxes},      {both, both}};
  Console console;
  for (const auto& c : cases) {
    const std::string label = std::to_string(c.screen.triangles) + std::to_string(c.screen.boxes) +
                              " " + std::to_string(c.picture.triangles) +
                              std::to_string(c.picture.boxes);
    Preview preview(c.screen, c.picture, GraphicsTarget::kOffscreen);
    ASSERT_TRUE(preview.begin(Vector{-1, -1, -1}, Vector{1, 1, 1}, console.file())) << label;
    EXPECT_EQ(preview.on_screen(), c.screen.any()) << label;
    draw_scene(preview);
    ASSERT_NE(preview.picture(), nullptr) << label;
    const Framebuffer picture = drawn_alone(c.picture, console.file());
    EXPECT_GT(std::count_if(picture.pixels.begin(), picture.pixels.end(),
                            [](uint8_t p) { return p != 0; }),
              1000)
        << label;
    EXPECT_TRUE(preview.picture()->pixels == picture.pixels) << label;
    if (c.screen.any()) {
      EXPECT_TRUE(preview.graphics().framebuffer().pixels ==
                  drawn_alone(c.screen, console.file()).pixels)
          << label;
    } else {
      EXPECT_TRUE(preview.graphics().line_calls().empty()) << label;
    }
    // Ending the preview closes the screen; the picture stays as it was.
    preview.end(console.file());
    EXPECT_FALSE(preview.on_screen()) << label;
    EXPECT_TRUE(preview.picture()->pixels == picture.pixels) << label;
  }
  // Only a screen that was shown prompts.
  std::string prompts;
  for (const auto& c : cases) {
    if (c.screen.any()) prompts += "Conversion complete.\nPress any key.";
  }
  EXPECT_EQ(console.text(), prompts);
}

TEST(PreviewPicture, NoPictureUnlessAskedFor) {
  Console console;
  Preview preview(PreviewParts{true, true}, PreviewParts{}, GraphicsTarget::kOffscreen);
  ASSERT_TRUE(preview.begin(Vector{-1, -1, -1}, Vector{1, 1, 1}, console.file()));
  draw_scene(preview);
  EXPECT_EQ(preview.picture(), nullptr);
  // Nor does anything draw before begin().
  Preview unstarted(PreviewParts{}, PreviewParts{true, true}, GraphicsTarget::kOffscreen);
  EXPECT_FALSE(unstarted.shows_triangles());
  EXPECT_FALSE(unstarted.shows_boxes());
  EXPECT_EQ(unstarted.picture(), nullptr);
}

TEST(WindowPreview, WithoutADisplayThePictureIsStillDrawn) {
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  Console console;
  Preview preview(PreviewParts{true, true}, PreviewParts{false, true});
  EXPECT_FALSE(preview.begin(Vector{-1, -1, -1}, Vector{1, 1, 1}, console.file()));
  EXPECT_EQ(console.text(), "Error initializing graphics display.\nPreview disabled.\n");
  EXPECT_FALSE(preview.on_screen());
  EXPECT_FALSE(preview.shows_triangles());
  EXPECT_TRUE(preview.shows_boxes());
  draw_scene(preview);
  preview.end(console.file());
  EXPECT_EQ(console.text(), "Error initializing graphics display.\nPreview disabled.\n");
  ASSERT_NE(preview.picture(), nullptr);
  Console quiet;
  EXPECT_TRUE(preview.picture()->pixels ==
              drawn_alone(PreviewParts{false, true}, quiet.file()).pixels);
}

TEST(WindowPreview, WithoutADisplayStartFailsWithTwoMessages) {
  // CI's default: no display of any kind to open a window on.
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  Console console;
  Preview preview;
  EXPECT_FALSE(preview.begin(Vector{-1, -1, -1}, Vector{1, 1, 1}, console.file()));
  EXPECT_EQ(console.text(), "Error initializing graphics display.\nPreview disabled.\n");
  EXPECT_FALSE(preview.graphics().is_open());
  EXPECT_NE(preview.graphics().result(), kGraphicsOk);
  // Later calls find the preview off: they draw, print and wait for nothing.
  const Vector corners[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  preview.draw_triangle(corners, Vector{1, 1, 1});
  preview.draw_box(Vector{0, 0, 0}, Vector{1, 1, 1}, 1);
  preview.end(console.file());
  EXPECT_EQ(console.text(), "Error initializing graphics display.\nPreview disabled.\n");
  for (uint8_t p : preview.graphics().framebuffer().pixels) ASSERT_EQ(p, 0);
}

}  // namespace
