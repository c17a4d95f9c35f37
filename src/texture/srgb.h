#pragma once

#include <cstdint>

/// The sRGB curve, exactly as piecewise defined: 12.92 * c up to 0.0031308, else
/// 1.055 * c^(1/2.4) - 0.055 (and its inverse, with the threshold 0.04045).
double srgb_to_linear(double encoded);
double linear_to_srgb(double linear);

/// The linear value of each 8-bit sRGB code, srgb_to_linear(code / 255), computed once.
const double* linear_of_srgb_byte();
