#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "texture/image.h"

/// What decoding gave: the image, or (`fault` not empty) why there is none, in words for the
/// user ("it has 20000 x 20000 texels, more than 268435456").
struct ImageDecoding {
  Image image;
  std::string fault;
};

/// Decodes the image file held in `bytes`: PNG through libpng, JPEG through libjpeg, and the
/// other formats that stb_image reads (TGA, BMP, GIF's first frame, PSD, PNM, HDR, PIC), chosen
/// by the bytes, not by a name. The bytes are untrusted: an image of more than kMostTexels texels
/// (or `most_texels`) is refused from its header, and a damaged one gives a fault, never a crash.
/// Alpha is dropped.
ImageDecoding decode_image(std::span<const uint8_t> bytes, uint64_t most_texels = kMostTexels);

/// The image of `width` x `height` texels given as 4 bytes each, blue, green, red, alpha, rows
/// from the top (texels handed over already decoded); a fault when there are too many or too few
/// bytes, or none.
ImageDecoding image_from_bgra(uint32_t width, uint32_t height, std::span<const uint8_t> bgra);

/// The fault for an image of `width` x `height` texels, empty when it is neither empty nor
/// larger than `most_texels`.
std::string size_fault(uint64_t width, uint64_t height, uint64_t most_texels = kMostTexels);
