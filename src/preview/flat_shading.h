#pragma once

#include "mesh/vector.h"
#include "preview/solid_framebuffer.h"

/// The share of the light that reaches the eye in the filled view.
inline constexpr double kAmbientShare = 0.2;

/// How bright a triangle shows, lit by a light at the eye: kAmbientShare + (1 - kAmbientShare)
/// |cos a|, a being the angle between the triangle's normal (corner 1 - corner 0) × (corner 2 -
/// corner 0) and the direction from its centroid to `eye`. Either side faces the light alike.
/// kAmbientShare alone when the normal or the direction has no length. Computed in double.
double face_brightness(const Vector corners[3], const Vector& eye);

/// `color` (red, green, blue in x, y, z, nominally in [0, 1]) scaled by `brightness`, each
/// component clamped to [0, 1] (not a number counting as 0), times 255, rounded to the nearest
/// integer, halves up.
Rgb8 shaded_color(const Vector& color, double brightness);
