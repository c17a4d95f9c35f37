#include "texture/image.h"

#include <cstddef>
#include <vector>

#include "texture/srgb.h"

void set_linear_mean(Image& image) {
  const double* linear = linear_of_srgb_byte();
  const uint64_t texels = uint64_t{image.width} * image.height;
  // How often each code occurs in each channel, counted exactly; then one sum of 256 terms.
  std::vector<uint64_t> counts(3 * 256, 0);
  const uint8_t* texel = image.rgb.data();
  for (uint64_t t = 0; t < texels; ++t, texel += 3) {
    ++counts[texel[0]];
    ++counts[256 + texel[1]];
    ++counts[512 + texel[2]];
  }
  for (int k = 0; k < 3; ++k) {
    double total = 0.0;
    for (int code = 0; code < 256; ++code) total += double(counts[256 * k + code]) * linear[code];
    image.linear_mean[k] = texels == 0 ? 0.0 : total / double(texels);
  }
}
