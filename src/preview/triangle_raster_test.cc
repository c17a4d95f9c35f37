#include "preview/triangle_raster.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <set>
#include <utility>
#include <vector>

namespace {

using Pixels = std::set<std::pair<int, int>>;

constexpr Rgb8 kRed{255, 0, 0};
constexpr Rgb8 kBlue{0, 0, 255};

struct Corner {
  int x, y;
};

ScreenTriangle flat(Corner a, Corner b, Corner c, double inverse_depth = 1.0) {
  return ScreenTriangle{
      {static_cast<int16_t>(a.x), static_cast<int16_t>(b.x), static_cast<int16_t>(c.x)},
      {static_cast<int16_t>(a.y), static_cast<int16_t>(b.y), static_cast<int16_t>(c.y)},
      {inverse_depth, inverse_depth, inverse_depth}};
}

Pixels drawn_pixels(const SolidFramebuffer& framebuffer) {
  Pixels drawn;
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      if (framebuffer.inverse_depth_at(x, y) != 0.0f) drawn.insert({x, y});
    }
  }
  return drawn;
}

/// Which side of the line through a and b the point p lies on: 1, -1, or 0 on it.
int side(Corner a, Corner b, int64_t px, int64_t py) {
  const int64_t cross = int64_t{b.x - a.x} * (py - a.y) - int64_t{b.y - a.y} * (px - a.x);
  return (cross > 0) - (cross < 0);
}

/// Whether the edge a-b keeps the centres on it: a horizontal edge with the third corner c below
/// it (greater y), or a slanted or vertical one with c to its right, that is where the edge's
/// line meets the row of c at a smaller x than c's.
bool keeps_its_centres(Corner a, Corner b, Corner c) {
  if (a.y == b.y) return c.y > a.y;
  // x on the edge's line at row c.y is a.x + (c.y - a.y) (b.x - a.x) / (b.y - a.y); compare it
  // with c.x without dividing.
  const int64_t dy = b.y - a.y;
  const int64_t lhs = int64_t{a.x} * dy + int64_t{c.y - a.y} * (b.x - a.x);
  return dy > 0 ? lhs < int64_t{c.x} * dy : lhs > int64_t{c.x} * dy;
}

/// The screen's pixels that the coverage rule gives, pixel by pixel, read from its words.
Pixels covered_by_rule(Corner a, Corner b, Corner c) {
  Pixels covered;
  const Corner corners[3] = {a, b, c};
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      bool inside = true;
      for (int k = 0; k < 3 && inside; ++k) {
        const Corner p = corners[k], q = corners[(k + 1) % 3], r = corners[(k + 2) % 3];
        const int third = side(p, q, r.x, r.y);
        const int here = side(p, q, x, y);
        inside = third != 0 && (here == third || (here == 0 && keeps_its_centres(p, q, r)));
      }
      if (inside) covered.insert({x, y});
    }
  }
  return covered;
}

TEST(RasterizeTriangle, CoversThePixelCentresOfTheRule) {
  const struct Case {
    Corner a, b, c;
    const char* what;
  } cases[] = {
      {{10, 10}, {40, 12}, {20, 50}, "small"},
      {{10, 10}, {20, 50}, {40, 12}, "the same wound the other way"},
      {{100, 100}, {200, 100}, {150, 160}, "a horizontal top edge"},
      {{100, 160}, {200, 160}, {150, 100}, "a horizontal bottom edge"},
      {{300, 20}, {300, 200}, {380, 90}, "a vertical left edge"},
      {{380, 20}, {380, 200}, {300, 90}, "a vertical right edge"},
      {{0, 0}, {639, 479}, {639, 0}, "corner to corner of the screen"},
      {{5, 300}, {600, 303}, {7, 305}, "a sliver"},
      {{-30000, -200}, {32767, 240}, {100, 32000}, "corners far beyond the screen"},
      {{-32768, -32768}, {32767, -32768}, {-32768, 32767}, "the whole 16-bit range"},
      {{320, 500}, {32767, 32767}, {-32768, 32767}, "wholly below the screen"},
      {{700, -10}, {32767, 200}, {900, 470}, "wholly right of the screen"},
      {{-32768, 0}, {-32768, 479}, {-1, 240}, "wholly left of the screen"},
      {{10, 10}, {50, 30}, {90, 50}, "no area: the corners on one line"},
      {{10, 10}, {10, 10}, {10, 10}, "a point"},
  };
  for (const Case& c : cases) {
    SolidFramebuffer framebuffer;
    rasterize_triangle(framebuffer, flat(c.a, c.b, c.c), kRed);
    const Pixels drawn = drawn_pixels(framebuffer);
    EXPECT_EQ(drawn, covered_by_rule(c.a, c.b, c.c)) << c.what;
    for (const auto& [x, y] : drawn) ASSERT_EQ(framebuffer.at(x, y), kRed) << c.what;
  }
}

TEST(RasterizeTriangle, ASplitRectangleFillsEachPixelOnce) {
  // Its left and top sides are kept, its right and bottom sides left to the neighbours.
  Pixels expected;
  for (int y = 100; y < 180; ++y) {
    for (int x = 100; x < 200; ++x) expected.insert({x, y});
  }
  for (bool other_diagonal : {false, true}) {
    SolidFramebuffer first, second;
    if (other_diagonal) {
      rasterize_triangle(first, flat({100, 100}, {200, 100}, {100, 180}), kRed);
      rasterize_triangle(second, flat({200, 100}, {200, 180}, {100, 180}), kBlue);
    } else {
      rasterize_triangle(first, flat({100, 100}, {200, 180}, {200, 100}), kRed);
      rasterize_triangle(second, flat({100, 100}, {100, 180}, {200, 180}), kBlue);
    }
    const Pixels a = drawn_pixels(first), b = drawn_pixels(second);
    Pixels both = a;
    both.insert(b.begin(), b.end());
    EXPECT_EQ(both.size(), a.size() + b.size()) << other_diagonal << ": a pixel filled twice";
    EXPECT_EQ(both, expected) << other_diagonal;
  }
}

TEST(RasterizeTriangle, AFanFillsItsSharedCentreAndSpokesOnce) {
  // Spokes of every slope, horizontal and vertical among them, each through whole pixels.
  const Corner centre{320, 240};
  const Corner rim[] = {{420, 240}, {380, 300}, {320, 330}, {240, 280},
                        {250, 170}, {320, 140}, {410, 195}};
  const int n = sizeof(rim) / sizeof(rim[0]);
  std::vector<int> times(kScreenWidth * kScreenHeight, 0);
  for (int k = 0; k < n; ++k) {
    SolidFramebuffer framebuffer;
    rasterize_triangle(framebuffer, flat(centre, rim[k], rim[(k + 1) % n]), kRed);
    for (const auto& [x, y] : drawn_pixels(framebuffer)) ++times[y * kScreenWidth + x];
  }
  for (int t : times) ASSERT_LE(t, 1);
  EXPECT_EQ(times[centre.y * kScreenWidth + centre.x], 1);
  for (const Corner& end : rim) {
    // The spoke's whole pixels short of the rim, found by its smallest integer step.
    int dx = end.x - centre.x, dy = end.y - centre.y;
    int g = std::gcd(dx < 0 ? -dx : dx, dy < 0 ? -dy : dy);
    for (int i = 1; i < g; ++i) {
      const int x = centre.x + dx / g * i, y = centre.y + dy / g * i;
      EXPECT_EQ(times[y * kScreenWidth + x], 1) << x << "," << y;
    }
  }
}

TEST(RasterizeTriangle, TheNearestTriangleWinsAndTheFirstKeepsATie) {
  const ScreenTriangle far = flat({50, 50}, {250, 60}, {100, 250}, 0.25);
  const ScreenTriangle near = flat({60, 40}, {260, 200}, {40, 200}, 0.5);
  const ScreenTriangle near_too = flat({60, 40}, {260, 200}, {40, 200}, 0.25);
  const Pixels far_pixels = covered_by_rule({50, 50}, {250, 60}, {100, 250});
  const Pixels near_pixels = covered_by_rule({60, 40}, {260, 200}, {40, 200});
  // The far triangle is red and the near one blue, whichever comes first.
  const struct {
    const ScreenTriangle &first, &second;
    Rgb8 on_both;
  } cases[] = {{far, near, kBlue}, {near, far, kBlue}, {far, near_too, kRed}};
  for (const auto& c : cases) {
    SolidFramebuffer framebuffer;
    const bool far_first = &c.first == &far;
    rasterize_triangle(framebuffer, c.first, far_first ? kRed : kBlue);
    rasterize_triangle(framebuffer, c.second, far_first ? kBlue : kRed);
    int shared = 0;
    for (const auto& [x, y] : far_pixels) {
      if (near_pixels.count({x, y}) == 0) {
        ASSERT_EQ(framebuffer.at(x, y), kRed) << x << "," << y;
        continue;
      }
      ++shared;
      ASSERT_EQ(framebuffer.at(x, y), c.on_both) << x << "," << y;
    }
    EXPECT_GT(shared, 1000);
  }
}

TEST(RasterizeTriangle, DepthFollowsTheCornersAcrossTheTriangle) {
  // Along the top edge the reciprocal depth falls evenly from the left corner to the right one.
  ScreenTriangle triangle = flat({100, 100}, {300, 100}, {100, 300});
  triangle.inverse_depth[0] = 1.0;
  triangle.inverse_depth[1] = 0.5;
  triangle.inverse_depth[2] = 1.0;
  SolidFramebuffer framebuffer;
  rasterize_triangle(framebuffer, triangle, kRed);
  for (int x = 100; x < 300; x += 25) {
    EXPECT_FLOAT_EQ(framebuffer.inverse_depth_at(x, 100), 1.0f - 0.5f * (x - 100) / 200.0f) << x;
  }
  EXPECT_FLOAT_EQ(framebuffer.inverse_depth_at(100, 299), 1.0f);
}

}  // namespace
