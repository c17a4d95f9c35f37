#pragma once

#include <cstdint>
#include <vector>

/// The preview's screen size in pixels.
inline constexpr int kScreenWidth = 640;
inline constexpr int kScreenHeight = 480;

/// One entry of the 16-color palette: index bit 1 is blue, 2 green, 4 red, 8 intensity, and
/// index 6 is brown rather than dark yellow.
struct PaletteColor {
  uint8_t red;
  uint8_t green;
  uint8_t blue;
};

inline constexpr PaletteColor kPalette[16] = {
    {0x00, 0x00, 0x00},  //  0 black
    {0x00, 0x00, 0xAA},  //  1 blue
    {0x00, 0xAA, 0x00},  //  2 green
    {0x00, 0xAA, 0xAA},  //  3 cyan
    {0xAA, 0x00, 0x00},  //  4 red
    {0xAA, 0x00, 0xAA},  //  5 magenta
    {0xAA, 0x55, 0x00},  //  6 brown
    {0xAA, 0xAA, 0xAA},  //  7 light gray
    {0x55, 0x55, 0x55},  //  8 dark gray
    {0x55, 0x55, 0xFF},  //  9 light blue
    {0x55, 0xFF, 0x55},  // 10 light green
    {0x55, 0xFF, 0xFF},  // 11 light cyan
    {0xFF, 0x55, 0x55},  // 12 light red
    {0xFF, 0x55, 0xFF},  // 13 light magenta
    {0xFF, 0xFF, 0x55},  // 14 yellow
    {0xFF, 0xFF, 0xFF},  // 15 white
};

/// The screen's pixels as palette indices, row by row from the top left; starts all black.
struct Framebuffer {
  std::vector<uint8_t> pixels = std::vector<uint8_t>(kScreenWidth * kScreenHeight, 0);

  uint8_t at(int x, int y) const { return pixels[y * kScreenWidth + x]; }
};

/// Sets the pixels of the line from (x1, y1) to (x2, y2), both ends included, to `color`, keeping
/// only those on the screen. Along the longer axis every step lights one pixel; across it the
/// ideal line's position is rounded to the nearest pixel, a tie going to the smaller coordinate,
/// so a line lights the same pixels drawn either way. The ends may lie anywhere in the 16-bit
/// range: pixels on the screen are the same as if the whole line were drawn on a screen large
/// enough to hold it.
void rasterize_line(Framebuffer& framebuffer, int x1, int y1, int x2, int y2, uint8_t color);
