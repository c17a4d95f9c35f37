#pragma once

#include "mesh/vector.h"

/// A color in OKLab, a perceptual space where straight distances follow seen differences:
/// lightness `l` and the two opponent axes `a` (green to red) and `b` (blue to yellow).
struct LabColor {
  float l = 0.0f;
  float a = 0.0f;
  float b = 0.0f;
};

/// The palette's color (red, green, blue in x, y, z) read as sRGB: each component decoded to
/// linear light by the sRGB curve, then taken to OKLab, in float. Values
/// beyond [0, 1] follow the curve's formula on, negative ones mirrored (the curve of -c is minus
/// the curve of c), so that every float gives a finite color.
LabColor oklab_from_srgb(const Vector& srgb);

/// One component decoded by the sRGB curve to linear light (mirrored below 0), in float.
float linear_from_srgb(float c);

/// Linear light (red, green, blue) taken to OKLab, in float: `oklab_from_srgb` after the curve.
LabColor oklab_from_linear(float r, float g, float b);

/// The inverse of `oklab_from_srgb`: back to linear light, then encoded by the sRGB curve;
/// computed in double and rounded once.
Vector srgb_from_oklab(const LabColor& lab);
