/*
 * Checks how a palette numbers colors, which values it treats as equal, how its room grows, how
 * the limit ends the run and what releasing the lookup leaves behind. The tests add colors through
 * one small fixture, whose constructor prepares the palette first, and then read the palette's
 * fields directly.
 */
#include "mesh/palette.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>

#include "base/failure.h"

namespace {

struct Colors {
  Palette palette;
  Colors() { create_palette(palette); }
  uint32_t add(float r, float g, float b) { return find_or_add_color(palette, r, g, b); }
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
  // The entry keeps the -0.0 it was created with; the equal color added second returns index 0 and
  // overwrites nothing.
  EXPECT_TRUE(std::signbit(c.palette.entries[0].x));
  EXPECT_FALSE(std::signbit(c.palette.entries[0].z));
  EXPECT_EQ(c.add(0.0f, std::nextafter(0.5f, 1.0f), 0.0f), 1);
  // 0x1p-149f is the smallest positive float, so even the tiniest nonzero value must stay apart
  // from zero.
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
  // The eleventh color is the first without room, so the capacity steps from 10 to 20 here and not
  // at the tenth.
  c.add(10, 0, 0);
  EXPECT_EQ(c.palette.capacity, 20u);
  for (int i = 11; i < 20; ++i) c.add(static_cast<float>(i), 0, 0);
  EXPECT_EQ(c.palette.capacity, 20u);
  c.add(20, 0, 0);
  EXPECT_EQ(c.palette.capacity, 30u);
}

TEST(FindOrAddColor, AMillionColorsKeepTheirIndices) {
  // A color per triangle of a large scan: every index is its own number past 16 bits, and every
  // color is found again with it, in the opposite order.
  Colors c;
  constexpr uint32_t kCount = 1000000;
  // Splits i into base-256 digits, and dividing by 256 is exact in a float, so no two numbers
  // share a color: 65535 gives (255/256, 255/256, 0) and 65536 gives (0, 0, 1/256).
  auto color = [](uint32_t i) {
    return std::array<float, 3>{static_cast<float>(i % 256) / 256.0f,
                                static_cast<float>(i / 256 % 256) / 256.0f,
                                static_cast<float>(i / 65536) / 256.0f};
  };
  for (uint32_t i = 0; i < kCount; ++i) {
    auto k = color(i);
    ASSERT_EQ(c.add(k[0], k[1], k[2]), i);
  }
  for (uint32_t i = kCount; i-- > 0;) {
    auto k = color(i);
    ASSERT_EQ(c.add(k[0], k[1], k[2]), i);
  }
  EXPECT_EQ(c.palette.count(), kCount);
  EXPECT_EQ(c.palette.entries[65536].z, 1.0f / 256.0f);
}

TEST(FindOrAddColor, TheColorPastTheLimitEndsTheRun) {
  // The limit, lowered here so that it can be reached, on either side of a growth step.
  for (uint32_t limit : {1u, 10u, 11u}) {
    Colors c;
    c.palette.limit = limit;
    for (uint32_t i = 0; i < limit; ++i) ASSERT_EQ(c.add(static_cast<float>(i), 1, 0), i);
    // A full palette must still find the colors it holds; only a new one may fail.
    EXPECT_EQ(c.add(static_cast<float>(limit - 1), 1, 0), limit - 1);
    EXPECT_EQ(c.add(0, 1, 0), 0u);
    std::string failure;
    try {
      c.add(static_cast<float>(limit), 1, 0);
    } catch (const RunFailure& f) {
      failure = f.text;
      EXPECT_EQ(f.status, 1);
    }
    // Had nothing been thrown, the text would still be empty and fail here. The message names the
    // full limit even though the test lowered it.
    EXPECT_EQ(failure, "\nToo many colors (at most 4294967295).\n") << limit;
    EXPECT_EQ(c.palette.count(), limit);
  }
  EXPECT_EQ(Palette{}.limit, 4294967295u);
}

TEST(ReleasePaletteLookup, KeepsTheColors) {
  Colors c;
  for (int i = 0; i < 100; ++i) c.add(static_cast<float>(i), 0.5f, 1);
  release_palette_lookup(c.palette);
  EXPECT_TRUE(c.palette.lookup.slots.empty());
  // Zero capacity shows that the memory was given back, which an empty vector alone would not.
  EXPECT_EQ(c.palette.lookup.slots.capacity(), 0u);
  ASSERT_EQ(c.palette.count(), 100u);
  EXPECT_EQ(c.palette.entries[99].x, 99.0f);
}

}  // namespace
