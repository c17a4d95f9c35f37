#pragma once

#include <cmath>
#include <cstdint>

/// What a texel index outside [0, size) stands for: the image repeated, its edge texel, or the
/// image repeated mirrored every other time.
enum class Wrap : uint8_t { kRepeat, kClamp, kMirror };

/// How a triangle's texture coordinates meet an image: each coordinate c of axis a is first
/// made offset[a] + scale[a] * c, then wrapped by wrap[a] (a = 0 for u, 1 for v).
struct TextureMapping {
  Wrap wrap[2] = {Wrap::kRepeat, Wrap::kRepeat};
  float offset[2] = {0.0f, 0.0f};
  float scale[2] = {1.0f, 1.0f};
};

/// The texel index in [0, size) that `index` (a whole number, however large) stands for.
inline uint32_t wrap_index(double index, uint32_t size, Wrap wrap) {
  const double n = size;
  if (index >= 0.0 && index < n) return static_cast<uint32_t>(index);
  switch (wrap) {
    case Wrap::kClamp:
      return index <= 0.0 ? 0u : index >= n - 1.0 ? size - 1 : static_cast<uint32_t>(index);
    case Wrap::kMirror: {
      double m = std::fmod(index, 2.0 * n);
      if (m < 0.0) m += 2.0 * n;
      return static_cast<uint32_t>(m < n ? m : 2.0 * n - 1.0 - m);
    }
    case Wrap::kRepeat:
      break;
  }
  double m = std::fmod(index, n);
  if (m < 0.0) m += n;
  return static_cast<uint32_t>(m);
}
