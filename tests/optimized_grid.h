#pragma once

// A converted mesh ready for the writer's tests: a rippled grid optimized into a hierarchy several
// levels deep, as one thread makes it.

#include <cmath>
#include <cstdio>

#include "conversion_parts.h"
#include "mesh/triangle_intake.h"

/// A rippled grid of 2 x `cells` x `cells` triangles, optimized into a hierarchy several levels
/// deep, with the smoothing tables when `smooth_angle` is positive. In a few colors, or with
/// `own_colors` in a color of each triangle's own (so that the textures are written in-line).
struct OptimizedGrid {
  OptimizedGrid(int cells, float smooth_angle, bool own_colors = false) {
    begin_conversion(conv, make_settings({.smooth_angle = smooth_angle}));
    conv.console = std::tmpfile();
    auto height = [](int i, int j) {
      return static_cast<float>(std::sin(0.7 * i) * std::cos(0.4 * j));
    };
    for (int i = 0; i < cells; ++i) {
      for (int j = 0; j < cells; ++j) {
        const float x0 = static_cast<float>(i);
        const float y0 = static_cast<float>(j);
        const float cell = static_cast<float>(i * cells + j) / static_cast<float>(cells * cells);
        const float color = own_colors ? cell : static_cast<float>((i + j) % 3) / 2.0f;
        const float a[12] = {x0, y0,     height(i, j),     x0 + 1, y0,   height(i + 1, j),
                             x0, y0 + 1, height(i, j + 1), color,  1.0f, 0.5f};
        const float b[12] = {x0 + 1, y0,     height(i + 1, j), x0 + 1, y0 + 1, height(i + 1, j + 1),
                             x0,     y0 + 1, height(i, j + 1), 0.5f,   color,  1.0f};
        add_triangle(conv.mesh, a);
        add_triangle(conv.mesh, b);
      }
    }
    optimize_as_one_thread(conv);
  }
  ~OptimizedGrid() { std::fclose(conv.console); }
  OptimizedGrid(const OptimizedGrid&) = delete;
  OptimizedGrid& operator=(const OptimizedGrid&) = delete;

  Conversion conv;
};
