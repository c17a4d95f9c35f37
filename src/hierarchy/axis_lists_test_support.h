#pragma once

// The conversion that the tests of the ordering start from: a few triangles taken in, the
// hierarchy started over them.

#include <array>
#include <cstdint>
#include <vector>

#include "conversion_parts.h"
#include "hierarchy/hierarchy.h"
#include "mesh/triangle_intake.h"

/// The nine corner coordinates of a triangle.
using Corners = std::array<float, 9>;

/// A conversion that has taken in `triangles` (white), in this order, with its hierarchy started.
struct Intake {
  explicit Intake(const std::vector<Corners>& triangles) {
    begin_conversion(conv, make_settings({}));
    for (const Corners& t : triangles) {
      const float values[12] = {t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7], t[8], 1, 1, 1};
      add_triangle(conv.mesh, values);
    }
    start_hierarchy(conv.hierarchy, static_cast<uint32_t>(conv.mesh.triangles.size()));
  }
  const std::vector<uint32_t>& list(int axis) const { return conv.hierarchy.axis_lists[axis]; }
  /// Whether any of the lists' extents has been made.
  bool any_extents() const {
    for (int a = 0; a < 3; ++a) {
      if (!conv.hierarchy.extents.lo[a].empty() || !conv.hierarchy.extents.hi[a].empty()) {
        return true;
      }
    }
    return false;
  }

  Conversion conv;
};
