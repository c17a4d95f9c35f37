#pragma once

#include <cstdint>
#include <vector>

#include "preview/framebuffer.h"

/// One pixel's color, 8 bits a channel.
struct Rgb8 {
  uint8_t red = 0;
  uint8_t green = 0;
  uint8_t blue = 0;

  bool operator==(const Rgb8&) const = default;
};

/// The pixels of the filled view, row by row from the top left, with a depth buffer: beside each
/// pixel's color the reciprocal of the depth of the triangle that drew it, so a nearer triangle
/// has the greater value. Starts all black, every reciprocal 0 (infinitely far).
struct SolidFramebuffer {
  std::vector<Rgb8> colors = std::vector<Rgb8>(kScreenWidth * kScreenHeight);
  std::vector<float> inverse_depth = std::vector<float>(kScreenWidth * kScreenHeight, 0.0f);

  Rgb8 at(int x, int y) const { return colors[y * kScreenWidth + x]; }
  float inverse_depth_at(int x, int y) const { return inverse_depth[y * kScreenWidth + x]; }
};
