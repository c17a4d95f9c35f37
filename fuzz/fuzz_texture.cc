// Fuzz target for the texture path: any bytes decoded as an image file (at most 2^16 texels here,
// so that a header's claim stays within the fuzzer's memory), and, when they decode, sampled by
// triangles of ordinary, degenerate and hostile coordinates (the last 24 bytes of the input
// among them) in every wrap mode. Each color must be a number in [0, 1], the same when computed
// again; a decoded image must hold its texels' bytes. The same bytes are also handed over as
// raw texels.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "texture/image_decode.h"
#include "texture/texture_color.h"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "fuzz_texture: %s\n", what);
  std::abort();
}

void check_image(const ImageDecoding& decoding) {
  if (!decoding.fault.empty()) {
    if (!decoding.image.rgb.empty()) fail("a fault with texels");
    return;
  }
  const Image& image = decoding.image;
  if (image.width == 0 || image.height == 0) fail("an image without texels");
  if (image.rgb.size() != 3 * uint64_t{image.width} * image.height) fail("texels of a wrong size");
}

void check_samples(const Image& image, const uint8_t* data, size_t size) {
  float tail[6] = {0.1f, 0.2f, 0.9f, 0.3f, 0.4f, 0.8f};
  if (size >= sizeof tail) std::memcpy(tail, data + size - sizeof tail, sizeof tail);
  const float triangles[][6] = {
      {0, 0, 1, 0, 0, 1},
      {0.2f, 0.2f, 0.2f, 0.2f, 0.2f, 0.2f},
      {-3, 7, 2.5f, -1, 0.5f, 9},
      {0, 0, 1e9f, 0, 0, 1e9f},
      {0, 0, 3e38f, 1, -3e38f, 2},
      {0.5f, 0.5f, 0.50001f, 0.5f, 0.5f, 0.50001f},
      {tail[0], tail[1], tail[2], tail[3], tail[4], tail[5]},
  };
  const float factor[3] = {1.0f, 0.5f, 2.0f};
  for (Wrap wrap : {Wrap::kRepeat, Wrap::kClamp, Wrap::kMirror}) {
    TextureView view{&image, {}};
    view.mapping.wrap[0] = wrap;
    view.mapping.wrap[1] = wrap == Wrap::kClamp ? Wrap::kRepeat : wrap;
    for (size_t t = 0; t < sizeof triangles / sizeof triangles[0]; ++t) {
      const float* uv = triangles[t];
      float color[3];
      triangle_texture_color(view, uv, factor, color);
      for (int k = 0; k < 3; ++k) {
        if (!(color[k] >= 0.0f && color[k] <= 1.0f)) fail("a color outside [0, 1]");
      }
      // The triangle from the input: the same color when made again.
      if (t == 6) {
        float again[3];
        triangle_texture_color(view, uv, factor, again);
        if (std::memcmp(color, again, sizeof color) != 0) fail("a color that changes");
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const ImageDecoding decoding = decode_image({data, size}, uint64_t{1} << 16);
  check_image(decoding);
  if (decoding.fault.empty()) check_samples(decoding.image, data, size);
  // The bytes as raw texels: as many whole texels as they hold, in rows of up to 16.
  const uint32_t texels = static_cast<uint32_t>(size / 4 < 4096 ? size / 4 : 4096);
  const uint32_t width = texels < 16 ? texels : 16;
  if (width > 0) {
    const uint32_t height = texels / width;
    const ImageDecoding raw = image_from_bgra(width, height, {data, size_t{4} * width * height});
    check_image(raw);
    if (raw.fault.empty()) check_samples(raw.image, data, size);
  }
  return 0;
}
