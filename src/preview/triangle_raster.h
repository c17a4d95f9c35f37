#pragma once

#include <cstdint>

#include "preview/solid_framebuffer.h"

/// A triangle as the preview's camera maps it: the pixels of its corners (project_point) and the
/// reciprocal of each corner's depth, all of them above 0.
struct ScreenTriangle {
  int16_t x[3];
  int16_t y[3];
  double inverse_depth[3];
};

/// Fills the pixels of `triangle` that lie on the screen with `color`, where it is nearer than
/// what they show. Pixel (x, y) has its centre at the point (x, y), the convention of
/// rasterize_line, whose ends are the pixels of their points. A centre is covered when it lies
/// inside the triangle, or on an edge that is a top edge (horizontal, the triangle below it) or a
/// left edge (the triangle to its right); so triangles that share an edge cover each of its
/// pixels once, and a triangle without area covers none. Either winding fills alike.
///
/// A covered pixel's depth is the reciprocals of the corners' depths weighted by the centre's
/// barycentric coordinates, rounded to float; the pixel takes `color` and that depth when it is
/// greater than the one stored (nearer), so on equal depth the triangle drawn first keeps the
/// pixel. Costs a few operations per screen row the triangle spans, plus one per covered pixel;
/// corners anywhere in the 16-bit range give the pixels that a screen large enough would show.
void rasterize_triangle(SolidFramebuffer& framebuffer, const ScreenTriangle& triangle, Rgb8 color);
