#pragma once

#include <cstdint>
#include <span>

#include "texture/image_decode.h"

// The decoders behind decode_image, one per library. Each checks the size from the header with
// size_fault (against `most_texels`) before it decodes.

/// Whether `bytes` start as a PNG file / as a JPEG file.
bool looks_like_png(std::span<const uint8_t> bytes);
bool looks_like_jpeg(std::span<const uint8_t> bytes);

ImageDecoding decode_png(std::span<const uint8_t> bytes, uint64_t most_texels);
ImageDecoding decode_jpeg(std::span<const uint8_t> bytes, uint64_t most_texels);
ImageDecoding decode_with_stb(std::span<const uint8_t> bytes, uint64_t most_texels);
