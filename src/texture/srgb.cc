/*
 * Converts single values between sRGB encoding and linear light, and serves byte codes from a
 * table built with the same decoding function.
 */
#include "texture/srgb.h"

#include <cmath>

double srgb_to_linear(double encoded) {
  if (encoded <= 0.04045) return encoded / 12.92;
  return std::pow((encoded + 0.055) / 1.055, 2.4);
}

double linear_to_srgb(double linear) {
  if (linear <= 0.0031308) return 12.92 * linear;
  return 1.055 * std::pow(linear, 1.0 / 2.4) - 0.055;
}

const double* linear_of_srgb_byte() {
  // A function-local static is built on the first call, once even if several threads arrive
  // together.
  static const struct Table {
    double values[256];
    Table() {
      for (int code = 0; code < 256; ++code) values[code] = srgb_to_linear(code / 255.0);
    }
  } table;
  return table.values;
}
