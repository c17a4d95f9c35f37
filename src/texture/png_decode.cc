#include <png.h>

#include <cstring>
#include <vector>

#include "texture/decoders.h"

// libpng's simplified reading interface catches libpng's errors (its longjmp) inside libpng and
// reports them as a return value with a message, so no jump crosses the frames here.

bool looks_like_png(std::span<const uint8_t> bytes) {
  return bytes.size() >= 8 && png_sig_cmp(bytes.data(), 0, 8) == 0;
}

namespace {

/// The fault of a PNG file that libpng stopped reading, its state freed.
ImageDecoding damaged(png_image& png) {
  ImageDecoding decoding;
  decoding.fault = std::string("it is a damaged PNG file: ") + png.message;
  png_image_free(&png);
  return decoding;
}

}  // namespace

ImageDecoding decode_png(std::span<const uint8_t> bytes, uint64_t most_texels) {
  ImageDecoding decoding;
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&png, bytes.data(), bytes.size()) == 0) {
    return damaged(png);
  }
  decoding.fault = size_fault(png.width, png.height, most_texels);
  if (!decoding.fault.empty()) {
    png_image_free(&png);
    return decoding;
  }
  Image& image = decoding.image;
  image.width = png.width;
  image.height = png.height;
  const uint64_t texels = uint64_t{png.width} * png.height;
  if ((png.format & PNG_FORMAT_FLAG_ALPHA) == 0) {
    // No alpha: the texels are read as they are stored.
    png.format = PNG_FORMAT_RGB;
    image.rgb.resize(3 * texels);
    if (png_image_finish_read(&png, nullptr, image.rgb.data(), 0, nullptr) == 0) {
      return damaged(png);
    }
    png_image_free(&png);
    return decoding;
  }
  // With alpha, read with it so that libpng does not blend the colors with a background: alpha is
  // dropped below, the colors kept as they are.
  png.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> rgba(4 * texels);
  if (png_image_finish_read(&png, nullptr, rgba.data(), 0, nullptr) == 0) {
    return damaged(png);
  }
  png_image_free(&png);
  image.rgb.resize(3 * texels);
  uint8_t* out = image.rgb.data();
  for (uint64_t t = 0; t < texels; ++t) {
    out[3 * t] = rgba[4 * t];
    out[3 * t + 1] = rgba[4 * t + 1];
    out[3 * t + 2] = rgba[4 * t + 2];
  }
  return decoding;
}
