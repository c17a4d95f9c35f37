#include "mesh/palette.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "base/failure.h"

namespace {

struct Colors {
  Palette palette;
  Colors() { create_palette(palette); }
  uint16_t add(float r, float g, float b) { return find_or_add_color(palette, r, g, b); }
};

TEST(FindOrAddColor, IndicesFollowTheFirstAppearance) {
  Colors c;
  EXPECT_EQ(c.add(0, 0, 1), 0);  // blue
  EXPECT_EQ(c.add(1, 0, 0), 1);  // red
  EXPECT_EQ(c.add(0, 0, 1), 0);  // blue
  EXPECT_EQ(c.add(0, 1, 0), 2);  // green
  EXPECT_EQ(c.add(1, 0, 0), 1);
  ASSERT_EQ(c.palette.count(), 3u);
  EXPECT_EQ(c.palette.entries[2].y, 1.0f);
}

TEST(FindOrAddColor, ZeroSignsMergeTheLastBitDoesNot) {
  Colors c;
  EXPECT_EQ(c.add(-0.0f, 0.5f, 0.0f), 0);
  EXPECT_EQ(c.add(0.0f, 0.5f, -0.0f), 0);
  EXPECT_TRUE(std::signbit(c.palette.entries[0].x));
  EXPECT_FALSE(std::signbit(c.palette.entries[0].z));
  EXPECT_EQ(c.add(0.0f, std::nextafter(0.5f, 1.0f), 0.0f), 1);
  EXPECT_EQ(c.add(0.0f, 0.5f, 0x1p-149f), 2);
  EXPECT_EQ(c.add(0.0f, 0.5f, 0.0f), 0);
}

TEST(FindOrAddColor, TakesAnyValueAsItIs) {
  Colors c;
  EXPECT_EQ(c.add(-5, 300, 1e30f), 0);
  EXPECT_EQ(c.palette.entries[0].x, -5.0f);
  EXPECT_EQ(c.palette.entries[0].y, 300.0f);
  EXPECT_EQ(c.palette.entries[0].z, 1e30f);
}

TEST(FindOrAddColor, GrowsByTens) {
  Colors c;
  EXPECT_EQ(c.palette.capacity, 10u);
  for (int i = 0; i < 10; ++i) c.add(static_cast<float>(i), 0, 0);
  EXPECT_EQ(c.palette.capacity, 10u);
  c.add(10, 0, 0);
  EXPECT_EQ(c.palette.capacity, 20u);
  for (int i = 11; i < 20; ++i) c.add(static_cast<float>(i), 0, 0);
  EXPECT_EQ(c.palette.capacity, 20u);
  c.add(20, 0, 0);
  EXPECT_EQ(c.palette.capacity, 30u);
}

TEST(FindOrAddColor, HoldsExactly65536Colors) {
  Colors c;
  for (uint32_t i = 0; i < 65536; ++i) {
    ASSERT_EQ(c.add(static_cast<float>(i), 1, 0), static_cast<uint16_t>(i));
  }
  EXPECT_EQ(c.add(65535, 1, 0), 65535);
  EXPECT_EQ(c.add(7, 1, 0), 7);
  std::string failure;
  try {
    c.add(65536, 1, 0);
  } catch (const RunFailure& f) {
    failure = f.text;
    EXPECT_EQ(f.status, 1);
  }
  EXPECT_EQ(failure, "\nToo many colors (at most 65536).\n");
  EXPECT_EQ(c.palette.count(), 65536u);
}

}  // namespace
