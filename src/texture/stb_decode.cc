// stb_image compiled here, once, for the formats that libpng and libjpeg do not read. It reads
// from memory only, and its own size bound is set to the one of these images.
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_PNG
#define STBI_NO_JPEG
#define STBI_NO_STDIO
#define STBI_FAILURE_USERMSG
#define STBI_MAX_DIMENSIONS (1 << 28)

// The library is third-party C code: its warnings are not this project's.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wall"
#pragma GCC diagnostic ignored "-Wextra"
#pragma GCC diagnostic ignored "-Wshadow"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wtype-limits"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

#include <climits>
#include <memory>

#include "texture/decoders.h"

ImageDecoding decode_with_stb(std::span<const uint8_t> bytes, uint64_t most_texels) {
  ImageDecoding decoding;
  if (bytes.size() > static_cast<size_t>(INT_MAX)) {
    decoding.fault = "it is too large a file";
    return decoding;
  }
  const int size = static_cast<int>(bytes.size());
  int width = 0;
  int height = 0;
  int channels = 0;
  if (stbi_info_from_memory(bytes.data(), size, &width, &height, &channels) == 0) {
    decoding.fault = "it is not an image of a format that glamber reads";
    return decoding;
  }
  decoding.fault =
      size_fault(static_cast<uint64_t>(width), static_cast<uint64_t>(height), most_texels);
  if (!decoding.fault.empty()) return decoding;
  std::unique_ptr<stbi_uc, decltype(&stbi_image_free)> texels(
      stbi_load_from_memory(bytes.data(), size, &width, &height, &channels, 3), &stbi_image_free);
  if (texels == nullptr) {
    decoding.fault = std::string("it is a damaged image: ") + stbi_failure_reason();
    return decoding;
  }
  Image& image = decoding.image;
  image.width = static_cast<uint32_t>(width);
  image.height = static_cast<uint32_t>(height);
  image.rgb.assign(texels.get(), texels.get() + 3 * uint64_t{image.width} * image.height);
  return decoding;
}
