#pragma once

#include <cstdint>
#include <vector>

/// Most texels an image may have: a larger one is refused from its header, before its texels are
/// decoded (3 bytes a texel keep it to 768 MiB).
constexpr uint64_t kMostTexels = uint64_t{1} << 28;

/// An image's texels as sRGB-encoded bytes, red, green, blue (alpha is not kept), row by row from
/// the image's top row, each row from the left. Never empty once decoded.
struct Image {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgb;  ///< 3 * width * height bytes
  /// The mean of every texel in linear light, as set_linear_mean computes it (decode_image and
  /// image_from_bgra fill it in).
  double linear_mean[3] = {0.0, 0.0, 0.0};
};

/// Fills in image.linear_mean from its texels.
void set_linear_mean(Image& image);
