/*
 * Reduces the part of an image under a triangle to one sRGB color. The corners are mapped to texel
 * space, and the size of the footprint there decides how the linear mean is found: an exact sum
 * over covered texels, the mean stored with the image, a fixed grid of samples, or a single
 * sample. The factor, the clamp and the encoding come after that, the same for each way. The
 * stored mean must therefore be filled in before a repeating image is used here.
 */
#include "texture/texture_color.h"

#include <cmath>

#include "texture/footprint.h"
#include "texture/srgb.h"

namespace {

constexpr double kFarTexels = 1099511627776.0;  // 2^40
constexpr int kGridSides = 128;

/// The triangle in texel space: each coordinate mapped, then x = u * width, y = (1 - v) * height.
TexelTriangle texel_triangle(const TextureView& texture, const float uv[6]) {
  const TextureMapping& m = texture.mapping;
  const double width = texture.image->width;
  const double height = texture.image->height;
  TexelTriangle t;
  for (int k = 0; k < 3; ++k) {
    const double u = double(m.offset[0]) + double(m.scale[0]) * double(uv[2 * k]);
    const double v = double(m.offset[1]) + double(m.scale[1]) * double(uv[2 * k + 1]);
    t.x[k] = u * width;
    t.y[k] = (1.0 - v) * height;
  }
  return t;
}

/// The sum in linear light of the covered texels, row by row, and their count.
void sum_footprint(const Image& image, const TextureMapping& mapping,
                   const TexelFootprint& footprint, double sum[3], double& count) {
  const double* linear = linear_of_srgb_byte();
  const uint8_t* rgb = image.rgb.data();
  const uint32_t width = image.width;
  const bool repeat = mapping.wrap[0] == Wrap::kRepeat;
  // Rows and runs arrive in unwrapped texel coordinates, possibly negative or past the image, so
  // the row is wrapped once here and the columns below.
  visit_footprint(footprint, [&](double j, double first, double run) {
    const uint8_t* row = rgb + size_t{3} * width * wrap_index(j, image.height, mapping.wrap[1]);
    count += run;
    const uint64_t n = static_cast<uint64_t>(run);
    uint32_t i = wrap_index(first, width, mapping.wrap[0]);
    for (uint64_t k = 0; k < n; ++k) {
      // Repeating columns simply step on and return to 0 at the edge: a run of four from column 2
      // of a width of 4 reads 2, 3, 0, 1. Other modes do not always advance by one, so each texel
      // is wrapped anew.
      if (!repeat) i = wrap_index(first + double(k), width, mapping.wrap[0]);
      const uint8_t* texel = row + size_t{3} * i;
      sum[0] += linear[texel[0]];
      sum[1] += linear[texel[1]];
      sum[2] += linear[texel[2]];
      if (repeat && ++i == width) i = 0;
    }
  });
}

/// The mean of the bilinear samples at the centroids of the kGridSides^2 equal triangles that
/// cutting each side into kGridSides parts gives.
void grid_mean(const Image& image, const TextureMapping& mapping, const TexelTriangle& t,
               double mean[3]) {
  double sum[3] = {0.0, 0.0, 0.0};
  const double n = kGridSides;
  // a and b are the weights of corners 1 and 2, and corner 0 gets the rest.
  const auto add = [&](double a, double b) {
    const double c = 1.0 - a - b;
    double sample[3];
    bilinear_linear(image, mapping, c * t.x[0] + a * t.x[1] + b * t.x[2],
                    c * t.y[0] + a * t.y[1] + b * t.y[2], sample);
    for (int k = 0; k < 3; ++k) sum[k] += sample[k];
  };
  // Cell (i, j) holds one upright triangle and, unless it touches the slanted side, an inverted
  // one with its centroid at two thirds. That gives 8256 + 8128 = 16384 = n * n samples of equal
  // area, so a plain average is right and the cost does not grow with the footprint.
  for (int i = 0; i < kGridSides; ++i) {
    for (int j = 0; i + j < kGridSides; ++j) {
      add((i + 1.0 / 3.0) / n, (j + 1.0 / 3.0) / n);
      if (i + j + 1 < kGridSides) add((i + 2.0 / 3.0) / n, (j + 2.0 / 3.0) / n);
    }
  }
  for (int k = 0; k < 3; ++k) mean[k] = sum[k] / (n * n);
}

bool is_far(const TexelTriangle& t) {
  for (int k = 0; k < 3; ++k) {
    // Written as a negated <= so that a NaN counts as far too. Up to 2^40 doubles are at most
    // 2^-12 apart, so texel centres, at halves, are still exact.
    if (!(std::fabs(t.x[k]) <= kFarTexels) || !(std::fabs(t.y[k]) <= kFarTexels)) return true;
  }
  return false;
}

}  // namespace

double most_footprint_texels(const Image& image) {
  // The product is taken in double because two 32-bit sides could overflow. A 1024 x 1024 image
  // gives 2^21 and is raised to 2^22; 8192 x 8192 gives 2^27 and is cut to 2^26.
  const double twice = 2.0 * double(image.width) * double(image.height);
  const double least = double(1 << 22);
  const double most = double(1 << 26);
  return twice < least ? least : twice > most ? most : twice;
}

void bilinear_linear(const Image& image, const TextureMapping& mapping, double x, double y,
                     double linear[3]) {
  const double* table = linear_of_srgb_byte();
  // Texel centres lie at halves, so shifting by 0.5 puts them on whole numbers. For x = 2.25, sx
  // is 1.75: texel 1 weighs 0.25 and texel 2 weighs 0.75.
  const double sx = x - 0.5;
  const double sy = y - 0.5;
  // floor, not a cast, so that negative coordinates also round down and fx stays in [0, 1].
  const double x0 = std::floor(sx);
  const double y0 = std::floor(sy);
  const double fx = sx - x0;
  const double fy = sy - y0;
  const uint32_t i[2] = {wrap_index(x0, image.width, mapping.wrap[0]),
                         wrap_index(x0 + 1.0, image.width, mapping.wrap[0])};
  const uint32_t j[2] = {wrap_index(y0, image.height, mapping.wrap[1]),
                         wrap_index(y0 + 1.0, image.height, mapping.wrap[1])};
  const double wx[2] = {1.0 - fx, fx};
  const double wy[2] = {1.0 - fy, fy};
  linear[0] = linear[1] = linear[2] = 0.0;
  for (int b = 0; b < 2; ++b) {
    for (int a = 0; a < 2; ++a) {
      const uint8_t* texel = &image.rgb[3 * (uint64_t{j[b]} * image.width + i[a])];
      const double w = wx[a] * wy[b];
      for (int k = 0; k < 3; ++k) linear[k] += w * table[texel[k]];
    }
  }
}

void triangle_texture_color(const TextureView& texture, const float uv[6], const float factor[3],
                            float color[3]) {
  const Image& image = *texture.image;
  const TexelTriangle t = texel_triangle(texture, uv);
  double mean[3] = {0.0, 0.0, 0.0};
  // Coordinates that are not finite numbers sample as the origin.
  bool numbers = true;
  for (int k = 0; k < 3; ++k) numbers = numbers && std::isfinite(t.x[k]) && std::isfinite(t.y[k]);
  // The footprint is built before the tests below, so coordinates that are not finite are replaced
  // by a triangle without area.
  const TexelFootprint footprint(numbers ? t : TexelTriangle{{0, 0, 0}, {0, 0, 0}});
  const double most = most_footprint_texels(image);
  // Rows are limited apart from area because a long sliver can have little area and still cross a
  // huge number of rows, each of which would be visited.
  if (!numbers || is_far(t) || footprint.last_row() - footprint.first_row() + 1.0 > most ||
      footprint.area2() / 2.0 > most) {
    const bool periodic =
        texture.mapping.wrap[0] != Wrap::kClamp && texture.mapping.wrap[1] != Wrap::kClamp;
    if (numbers && periodic) {
      // So many texels of a repeating image: whole periods but for a thin rim, so the image's
      // mean (a grid of samples would alias with the image's period).
      for (int k = 0; k < 3; ++k) mean[k] = image.linear_mean[k];
    } else if (numbers) {
      grid_mean(image, texture.mapping, t, mean);
    } else {
      bilinear_linear(image, texture.mapping, 0.0, 0.0, mean);
    }
  } else {
    double count = 0.0;
    // mean holds a plain sum until it is divided by count.
    if (footprint.has_area()) sum_footprint(image, texture.mapping, footprint, mean, count);
    if (count > 0.0) {
      for (int k = 0; k < 3; ++k) mean[k] /= count;
    } else {
      // Reached by triangles without area and by those that slip between centres; bilinear_linear
      // resets mean itself.
      bilinear_linear(image, texture.mapping, (t.x[0] + t.x[1] + t.x[2]) / 3.0,
                      (t.y[0] + t.y[1] + t.y[2]) / 3.0, mean);
    }
  }
  for (int k = 0; k < 3; ++k) {
    double value = mean[k] * double(factor[k]);
    // The negated test sends a NaN, as from a factor that is not a number, to 0 along with
    // negative values.
    value = !(value > 0.0) ? 0.0 : value > 1.0 ? 1.0 : value;
    color[k] = static_cast<float>(linear_to_srgb(value));
  }
}
