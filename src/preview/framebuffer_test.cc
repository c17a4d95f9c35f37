#include "preview/framebuffer.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>

namespace {

using Pixels = std::set<std::pair<int, int>>;

/// The lit pixels, all of which must have `color`.
Pixels lit_pixels(const Framebuffer& framebuffer, uint8_t color) {
  Pixels lit;
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      if (framebuffer.at(x, y) == 0) continue;
      EXPECT_EQ(framebuffer.at(x, y), color) << x << "," << y;
      lit.insert({x, y});
    }
  }
  return lit;
}

TEST(RasterizeLine, StraightLinesLightEachPixelOnce) {
  struct Case {
    int x1, y1, x2, y2;
    Pixels expected;
  };
  auto run = [](int x0, int y0, int dx, int dy, int count) {
    Pixels p;
    for (int i = 0; i < count; ++i) p.insert({x0 + dx * i, y0 + dy * i});
    return p;
  };
  const Case cases[] = {
      {10, 20, 30, 20, run(10, 20, 1, 0, 21)},      // horizontal, both ends included
      {30, 20, 10, 20, run(10, 20, 1, 0, 21)},      // the same, drawn backwards
      {5, 400, 5, 300, run(5, 300, 0, 1, 101)},     // vertical
      {0, 0, 479, 479, run(0, 0, 1, 1, 480)},       // diagonal
      {639, 0, 160, 479, run(639, 0, -1, 1, 480)},  // the other diagonal
      {7, 9, 7, 9, run(7, 9, 0, 0, 1)},             // a single point
      {0, 0, 639, 0, run(0, 0, 1, 0, 640)},         // the screen's edges are on it
      {639, 479, 639, 0, run(639, 0, 0, 1, 480)},
  };
  for (const Case& c : cases) {
    Framebuffer framebuffer;
    rasterize_line(framebuffer, c.x1, c.y1, c.x2, c.y2, 9);
    EXPECT_EQ(lit_pixels(framebuffer, 9), c.expected)
        << c.x1 << "," << c.y1 << " to " << c.x2 << "," << c.y2;
  }
}

TEST(RasterizeLine, SlopedLineRoundsToTheNearestPixel) {
  Framebuffer framebuffer;
  rasterize_line(framebuffer, 0, 0, 6, 2, 4);  // y = x / 3
  EXPECT_EQ(lit_pixels(framebuffer, 4),
            (Pixels{{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 1}, {5, 2}, {6, 2}}));
}

TEST(RasterizeLine, EitherDirectionLightsTheSamePixels) {
  // Slope 1/2 and -1/2: every other column lies exactly between two rows, and takes the upper.
  Pixels falling, rising;
  for (int x = 0; x <= 10; ++x) falling.insert({x, x / 2});
  for (int x = 0; x <= 10; ++x) rising.insert({x, (10 - x) / 2});
  const struct {
    int x1, y1, x2, y2;
    const Pixels& expected;
  } cases[] = {
      {0, 0, 10, 5, falling}, {10, 5, 0, 0, falling}, {0, 5, 10, 0, rising}, {10, 0, 0, 5, rising}};
  for (const auto& c : cases) {
    Framebuffer framebuffer;
    rasterize_line(framebuffer, c.x1, c.y1, c.x2, c.y2, 7);
    EXPECT_EQ(lit_pixels(framebuffer, 7), c.expected)
        << c.x1 << "," << c.y1 << " to " << c.x2 << "," << c.y2;
  }
  // The same with the rows and columns swapped.
  for (bool backwards : {false, true}) {
    Framebuffer framebuffer;
    if (backwards) {
      rasterize_line(framebuffer, 5, 10, 0, 0, 7);
    } else {
      rasterize_line(framebuffer, 0, 0, 5, 10, 7);
    }
    Pixels steep;
    for (int y = 0; y <= 10; ++y) steep.insert({y / 2, y});
    EXPECT_EQ(lit_pixels(framebuffer, 7), steep) << backwards;
  }
}

TEST(RasterizeLine, FarEndsAreClippedWithoutShiftingPixels) {
  struct Case {
    int x1, y1, x2, y2;
    Pixels expected;
  };
  Pixels row, column, diagonal, third_x, third_y;
  for (int x = 0; x < kScreenWidth; ++x) row.insert({x, 100});
  for (int y = 0; y < kScreenHeight; ++y) column.insert({320, y});
  for (int i = 0; i < kScreenHeight; ++i) diagonal.insert({i, i});
  // Lines through the origin with slope 1/3 and 3: on screen exactly y = x / 3 (or x = y / 3)
  // rounded to nearest, as if the whole line had been drawn.
  for (int x = 0; x < kScreenWidth; ++x) third_x.insert({x, (2 * x + 3) / 6});
  for (int y = 0; y < kScreenHeight; ++y) third_y.insert({(2 * y + 3) / 6, y});
  const Case cases[] = {
      {-30000, 100, 30000, 100, row},
      {320, 30000, 320, -30000, column},
      {-30000, -30000, 30000, 30000, diagonal},
      {-32768, -32768, 32767, 32767, diagonal},
      {-30000, -10000, 30000, 10000, third_x},
      {-10000, -30000, 10000, 30000, third_y},
      {-100, -5, 700, -5, {}},            // above the screen
      {-30000, 30000, 30000, 30000, {}},  // far below it
      {-10, 600, 700, 500, {}},           // passes the bottom corners outside
      {-5, -5, -1, -1, {}},               // ends just short of the corner
      {-10, 9, 9, -10, {}},               // passes the top left corner diagonally
  };
  for (const Case& c : cases) {
    Framebuffer framebuffer;
    rasterize_line(framebuffer, c.x1, c.y1, c.x2, c.y2, 14);
    EXPECT_EQ(lit_pixels(framebuffer, 14), c.expected)
        << c.x1 << "," << c.y1 << " to " << c.x2 << "," << c.y2;
  }
}

TEST(RasterizeLine, LaterLinesCoverEarlierOnes) {
  Framebuffer framebuffer;
  rasterize_line(framebuffer, 0, 50, 100, 50, 2);
  rasterize_line(framebuffer, 50, 0, 50, 100, 1);
  EXPECT_EQ(framebuffer.at(50, 50), 1);
  EXPECT_EQ(framebuffer.at(49, 50), 2);
  EXPECT_EQ(framebuffer.at(50, 49), 1);
}

}  // namespace
