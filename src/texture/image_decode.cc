/*
 * Picks a decoder by the leading bytes, or repacks texels that arrive already decoded. Either way
 * the size goes through size_fault before the texels are allocated, and the linear mean is filled
 * in last, from the finished texels. A failure comes back as words in `fault`, with the mean left
 * at zero.
 */
#include "texture/image_decode.h"

#include "texture/decoders.h"

std::string size_fault(uint64_t width, uint64_t height, uint64_t most_texels) {
  if (width == 0 || height == 0) return "it has no texels";
  // Dividing avoids the overflow that width * height could have, and the line above rules out a
  // zero divisor. With 2^28 texels allowed and height 20000 the quotient is 13421, so width 20000
  // is refused.
  if (width > most_texels / height) {
    return "it has " + std::to_string(width) + " x " + std::to_string(height) +
           " texels, more than " + std::to_string(most_texels);
  }
  return {};
}

ImageDecoding decode_image(std::span<const uint8_t> bytes, uint64_t most_texels) {
  ImageDecoding decoding = looks_like_png(bytes)    ? decode_png(bytes, most_texels)
                           : looks_like_jpeg(bytes) ? decode_jpeg(bytes, most_texels)
                                                    : decode_with_stb(bytes, most_texels);
  if (decoding.fault.empty()) set_linear_mean(decoding.image);
  return decoding;
}

ImageDecoding image_from_bgra(uint32_t width, uint32_t height, std::span<const uint8_t> bgra) {
  ImageDecoding decoding;
  decoding.fault = size_fault(width, height);
  if (!decoding.fault.empty()) return decoding;
  const uint64_t texels = uint64_t{width} * height;
  if (bgra.size() != 4 * texels) {
    decoding.fault = "it has " + std::to_string(bgra.size()) + " bytes for " +
                     std::to_string(texels) + " texels of 4 bytes";
    return decoding;
  }
  Image& image = decoding.image;
  image.width = width;
  image.height = height;
  image.rgb.resize(3 * texels);
  for (uint64_t t = 0; t < texels; ++t) {
    image.rgb[3 * t] = bgra[4 * t + 2];
    image.rgb[3 * t + 1] = bgra[4 * t + 1];
    image.rgb[3 * t + 2] = bgra[4 * t];
  }
  set_linear_mean(image);
  return decoding;
}
