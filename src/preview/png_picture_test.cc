/*
 * Round-trips framebuffers through encode_png: four patterned pictures are encoded, decoded with
 * decode_png and compared pixel by pixel with framebuffer_rgb's colors for the same framebuffer. A
 * second test compares two encodings of one picture byte for byte, then bounds the size of an
 * all-black one.
 */
#include "preview/png_picture.h"

#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace {

/// Pictures that tell the pixel order apart: the two pixels of a byte, the rows, the columns,
/// every palette index, and the corners.
Framebuffer patterned(int kind) {
  Framebuffer framebuffer;
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      uint8_t index = 0;
      switch (kind) {
        case 0:
          // Stepping by 7, which shares no factor with 16, runs through all sixteen indices in any
          // 16 neighboring columns; pixel (3, 2) gets 27 % 16 = 11.
          index = static_cast<uint8_t>((x * 7 + y * 3) % 16);
          break;
        case 1:
          // Every packed byte should be 0xF1; swapped halves would give 0x1F.
          index = static_cast<uint8_t>(x % 2 == 0 ? 15 : 1);
          break;
        case 2:
          index = static_cast<uint8_t>(y % 16);
          break;
        case 3:
          index = static_cast<uint8_t>(
              (x == 0 || x == kScreenWidth - 1) && (y == 0 || y == kScreenHeight - 1) ? 14 : 0);
          break;
      }
      framebuffer.pixels[y * kScreenWidth + x] = index;
    }
  }
  return framebuffer;
}

TEST(EncodePng, DecodesToTheFramebufferInThePaletteColors) {
  for (int kind = 0; kind < 4; ++kind) {
    const Framebuffer framebuffer = patterned(kind);
    std::string png;
    ASSERT_TRUE(encode_png(framebuffer, png)) << kind;
    const DecodedPicture picture = decode_png(png);
    ASSERT_TRUE(picture.ok) << kind;
    EXPECT_TRUE(picture.palette) << kind;
    EXPECT_EQ(picture.width, 640) << kind;
    EXPECT_EQ(picture.height, 480) << kind;
    const std::vector<uint8_t> expected = framebuffer_rgb(framebuffer);
    ASSERT_EQ(picture.rgb.size(), expected.size()) << kind;
    // Three bytes make a pixel, so i = 1923 is pixel 641, reported as 1,1.
    for (size_t i = 0; i < expected.size(); i += 3) {
      ASSERT_TRUE(
          std::equal(expected.begin() + i, expected.begin() + i + 3, picture.rgb.begin() + i))
          << "picture " << kind << ", pixel " << i / 3 % kScreenWidth << ","
          << i / 3 / kScreenWidth;
    }
  }
}

TEST(EncodePng, EqualPixelsGiveEqualBytes) {
  std::string first;
  std::string second;
  ASSERT_TRUE(encode_png(patterned(0), first));
  ASSERT_TRUE(encode_png(patterned(0), second));
  EXPECT_EQ(first, second);
  // An all-black picture compresses to little: the encoder does compress.
  std::string black;
  ASSERT_TRUE(encode_png(Framebuffer{}, black));
  // At two pixels a byte the raw rows alone take 153,600 bytes, so merely storing them would fail
  // here.
  EXPECT_LT(black.size(), 4000u);
  EXPECT_EQ(decode_png(black).rgb, std::vector<uint8_t>(640 * 480 * 3, 0));
}

}  // namespace
