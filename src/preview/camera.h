#pragma once

#include <cstdint>

#include "mesh/vector.h"

/// The one camera of the preview, fixed for the run. `forward`, `up` and `right` are unit
/// vectors: `up` is world up (0, 1, 0) made perpendicular to `forward`, `right` = up × forward,
/// so looking along +z with +y up puts +x on the right of the screen.
struct PreviewCamera {
  Vector eye;
  Vector look_at;
  Vector forward;
  Vector up;
  Vector right;
};

/// Places the camera from the root group's box: it looks at the box's center c from
/// eye = (c.x + max(s.y, s.z), c.y + s.y / 2, c.z - max(s.x, s.y)), s being the box's size, so the
/// view depends only on the box's shape and not on where the object sits.
PreviewCamera place_camera(const Vector& min_corner, const Vector& max_corner);

/// A point mapped to the screen. `depth` is the signed distance from the plane through the eye
/// perpendicular to `forward`, positive in front; when it is not above 0, x and y mean nothing.
struct ProjectedPoint {
  int16_t x;
  int16_t y;
  float depth;
};

/// Maps `point` to pixels of a screen whose largest coordinates are `maxx` and `maxy` (one less
/// than its width and height): x = maxx (0.75 r / f + 0.5), y = maxy (0.5 - u / f), truncated
/// toward zero. Positions beyond the 16-bit range are clamped to it; never fails, not even for a
/// point on the eye's plane.
ProjectedPoint project_point(const PreviewCamera& camera, int maxx, int maxy, const Vector& point);
