/*
 * Turns polygon fans into a flat list of colored triangles, counting them first so that the output
 * is sized before it is written.
 */
#include "formats/fan_triangles.h"

#include "mesh/vector.h"

size_t fan_triangle_count(std::span<const IndexedFan> fans) {
  size_t count = 0;
  // The sizes are unsigned, so the test keeps a fan of fewer than three corners from wrapping to a
  // huge count.
  for (const IndexedFan& fan : fans) count += fan.corners.size() >= 3 ? fan.corners.size() - 2 : 0;
  return count;
}

void write_fan_triangles(const IndexedVertices& vertices, std::span<const IndexedFan> fans,
                         IndexedTriangle* out) {
  const float* p = vertices.positions.data();
  for (const IndexedFan& fan : fans) {
    const std::span<const uint32_t> corners = fan.corners;
    for (size_t k = 1; k + 1 < corners.size(); ++k) {
      IndexedTriangle& t = *out++;
      t.corner[0] = corners[0];
      t.corner[1] = corners[k];
      t.corner[2] = corners[k + 1];
      fan_color(vertices, t.corner, fan.face_color, fan.fallback, t.color);
      // Widened before the product can overflow 32 bits: 3 * 1431655766 would wrap to 2.
      const float* a = p + 3 * size_t{t.corner[0]};
      const float* b = p + 3 * size_t{t.corner[1]};
      const float* c = p + 3 * size_t{t.corner[2]};
      t.degenerate = is_degenerate(a[0], a[1], a[2], b[0], b[1], b[2], c[0], c[1], c[2]);
    }
  }
}

void make_fan_triangles(const IndexedVertices& vertices, std::span<const IndexedFan> fans,
                        std::vector<IndexedTriangle>& triangles) {
  triangles.resize(fan_triangle_count(fans));
  write_fan_triangles(vertices, fans, triangles.data());
}
