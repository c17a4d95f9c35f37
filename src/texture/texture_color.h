#pragma once

#include <cstdint>

#include "texture/image.h"
#include "texture/texture_mapping.h"

/// An image and how triangles' texture coordinates meet it. The image is not owned.
struct TextureView {
  const Image* image = nullptr;
  TextureMapping mapping;
};

/// Most texel centres (and rows) whose texels a triangle's color is summed over on `image`:
/// twice its texel count (a triangle over the whole image, or a period and a half of it, is
/// summed exactly), but at least 2^22 and at most 2^26, which bounds a triangle's time. A larger
/// footprint is not summed (see triangle_texture_color).
double most_footprint_texels(const Image& image);

/// The color of a triangle whose corners have the texture coordinates `uv` (u0 v0 u1 v1 u2 v2)
/// on `texture`, multiplied by `factor`, as the three numbers of a list line: clamped to [0, 1],
/// sRGB-encoded. The texture's part is, in linear light (each texel decoded with the exact sRGB
/// curve, summed in double), the mean of the texels whose centres the triangle covers in texel
/// space (TexelFootprint's rule), wrapped by the mapping; a triangle that covers no centre takes
/// the bilinear sample at its coordinates' centroid; one whose footprint spans more than
/// most_footprint_texels centres or rows, or lies beyond 2^40 texels from the origin, takes the
/// image's mean when both axes repeat (or mirror), since it then spans whole periods but for a
/// thin rim, else (an axis clamped) the mean of the bilinear samples at the centroids of the
/// n x n = 128 x 128 equal triangles its sides cut it into. Coordinates that are not finite
/// numbers take the bilinear sample at the origin. `factor` multiplies the linear mean. Depends on
/// nothing but its arguments: the same on every thread.
void triangle_texture_color(const TextureView& texture, const float uv[6], const float factor[3],
                            float color[3]);

/// The bilinear sample, in linear light, of `image` at texel-space point (x, y), each of the
/// four texels wrapped by `mapping`.
void bilinear_linear(const Image& image, const TextureMapping& mapping, double x, double y,
                     double linear[3]);
