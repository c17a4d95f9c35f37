#include "formats/mesh_intake.h"

#include "mesh/indexed_intake.h"
#include "mesh/triangle_intake.h"

void MeshIntake::take(const float values[12]) { add_triangle(mesh_, values); }

void MeshIntake::ahead(const float values[12]) { prefetch_triangle(mesh_, values); }

void MeshIntake::take_fan(const IndexedVertices& vertices, const IndexedFan& fan, uint64_t& taken) {
  const std::span<const uint32_t> corners = fan.corners;
  const size_t vertex_count = vertices.positions.size() / 3;
  for (size_t k = 1; k + 1 < corners.size(); ++k) {
    const uint32_t triangle[3] = {corners[0], corners[k], corners[k + 1]};
    float color[3];
    fan_color(vertices, triangle, fan.face_color, fan.fallback, color);
    add_indexed_triangle(mesh_, indexed_, vertices.positions.data(), vertex_count, triangle, color);
    ++taken;
  }
}
