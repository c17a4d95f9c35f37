/*
 * Converts single colors between sRGB and OKLab, with no shared state. The forward path undoes the
 * sRGB curve, mixes the channels into three cone responses, takes their cube roots and mixes those
 * into lightness and two opponent axes; the way back inverts these steps in reverse order, cubing
 * the roots.
 */
#include "mesh/oklab.h"

#include <cmath>

namespace {

double srgb_from_linear(double c) {
  // The curve is applied to the magnitude, since pow of a negative base with a fractional exponent
  // is not a number; the sign goes back on at the end.
  const double size = std::fabs(c);
  const double encoded =
      size <= 0.0031308 ? size * 12.92 : 1.055 * std::pow(size, 1.0 / 2.4) - 0.055;
  return c < 0.0 ? -encoded : encoded;
}

}  // namespace

float linear_from_srgb(float c) {
  const float size = std::fabs(c);
  // The branches change over where those of `srgb_from_linear` do: 0.04045 / 12.92 is about
  // 0.0031308.
  const float linear = size <= 0.04045f ? size / 12.92f : std::pow((size + 0.055f) / 1.055f, 2.4f);
  return c < 0.0f ? -linear : linear;
}

// In float: every color of the input is converted, float's cbrt is the cheaper, and the result
// is a float in any case.
LabColor oklab_from_linear(float r, float g, float b) {
  // The cone responses, then their cube roots.
  const float l = std::cbrt(0.4122214708f * r + 0.5363325363f * g + 0.0514459929f * b);
  const float m = std::cbrt(0.2119034982f * r + 0.6806995451f * g + 0.1073969566f * b);
  const float s = std::cbrt(0.0883024619f * r + 0.2817188376f * g + 0.6299787005f * b);
  // The weights of each response add up to 1, so white (1, 1, 1) has three roots of about 1, which
  // these rows turn into lightness 1 and axes of about 0.
  return LabColor{0.2104542553f * l + 0.7936177850f * m - 0.0040720468f * s,
                  1.9779984951f * l - 2.4285922050f * m + 0.4505937099f * s,
                  0.0259040371f * l + 0.7827717662f * m - 0.8086757660f * s};
}

LabColor oklab_from_srgb(const Vector& srgb) {
  return oklab_from_linear(linear_from_srgb(srgb.x), linear_from_srgb(srgb.y),
                           linear_from_srgb(srgb.z));
}

Vector srgb_from_oklab(const LabColor& lab) {
  const double root_l = lab.l + 0.3963377774 * lab.a + 0.2158037573 * lab.b;
  const double root_m = lab.l - 0.1055613458 * lab.a - 0.0638541728 * lab.b;
  const double root_s = lab.l - 0.0894841775 * lab.a - 1.2914855480 * lab.b;
  const double l = root_l * root_l * root_l;
  const double m = root_m * root_m * root_m;
  const double s = root_s * root_s * root_s;
  const double r = 4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s;
  const double g = -1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s;
  const double b = -0.0041960863 * l - 0.7034186147 * m + 1.7076147010 * s;
  return Vector{static_cast<float>(srgb_from_linear(r)), static_cast<float>(srgb_from_linear(g)),
                static_cast<float>(srgb_from_linear(b))};
}
