#include "texture/image.h"

#include <cstddef>

#include "texture/srgb.h"

void set_linear_mean(Image& image) {
  const double* linear = linear_of_srgb_byte();
  const uint64_t texels = uint64_t{image.width} * image.height;
  // Row by row, so that the sums stay short enough to keep their precision.
  double total[3] = {0.0, 0.0, 0.0};
  for (uint32_t y = 0; y < image.height; ++y) {
    double row[3] = {0.0, 0.0, 0.0};
    const uint8_t* texel = image.rgb.data() + size_t{3} * image.width * y;
    for (uint32_t x = 0; x < image.width; ++x, texel += 3) {
      for (int k = 0; k < 3; ++k) row[k] += linear[texel[k]];
    }
    for (int k = 0; k < 3; ++k) total[k] += row[k];
  }
  for (int k = 0; k < 3; ++k) image.linear_mean[k] = texels == 0 ? 0.0 : total[k] / double(texels);
}
