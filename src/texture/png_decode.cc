#include <png.h>

#include <cstring>
#include <vector>

#include "texture/decoders.h"

// libpng's simplified reading interface catches libpng's errors (its longjmp) inside libpng and
// reports them as a return value with a message, so no jump crosses the frames here.

bool looks_like_png(std::span<const uint8_t> bytes) {
  return bytes.size() >= 8 && png_sig_cmp(bytes.data(), 0, 8) == 0;
}

ImageDecoding decode_png(std::span<const uint8_t> bytes, uint64_t most_texels) {
  ImageDecoding decoding;
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&png, bytes.data(), bytes.size()) == 0) {
    decoding.fault = std::string("it is a damaged PNG file: ") + png.message;
    png_image_free(&png);
    return decoding;
  }
  decoding.fault = size_fault(png.width, png.height, most_texels);
  if (!decoding.fault.empty()) {
    png_image_free(&png);
    return decoding;
  }
  // Read with alpha so that libpng does not blend the colors with a background: alpha is
  // dropped below, the colors kept as they are.
  png.format = PNG_FORMAT_RGBA;
  const uint64_t texels = uint64_t{png.width} * png.height;
  std::vector<uint8_t> rgba(4 * texels);
  if (png_image_finish_read(&png, nullptr, rgba.data(), 0, nullptr) == 0) {
    decoding.fault = std::string("it is a damaged PNG file: ") + png.message;
    png_image_free(&png);
    return decoding;
  }
  png_image_free(&png);
  Image& image = decoding.image;
  image.width = png.width;
  image.height = png.height;
  // The texels packed in place from 4 bytes to 3, then the rest given back.
  for (uint64_t t = 0; t < texels; ++t) std::memmove(&rgba[3 * t], &rgba[4 * t], 3);
  rgba.resize(3 * texels);
  rgba.shrink_to_fit();
  image.rgb = std::move(rgba);
  return decoding;
}
