#include "formats/mesh_intake.h"

#include "formats/fan_triangles_shared.h"
#include "mesh/indexed_intake.h"
#include "mesh/triangle_intake.h"

void MeshIntake::take(const float values[12]) { add_triangle(mesh_, values); }

void MeshIntake::ahead(const float values[12]) { prefetch_triangle(mesh_, values); }

void MeshIntake::take_fan(const IndexedVertices& vertices, const IndexedFan& fan, uint64_t& taken) {
  const std::span<const uint32_t> corners = fan.corners;
  const FileVertices file{vertices.positions.data(), vertices.positions.size() / 3};
  for (size_t k = 1; k + 1 < corners.size(); ++k) {
    const uint32_t triangle[3] = {corners[0], corners[k], corners[k + 1]};
    float color[3];
    fan_color(vertices, triangle, fan.face_color, fan.fallback, color);
    add_indexed_triangle(mesh_, indexed_, file, triangle, color);
    ++taken;
  }
}

void MeshIntake::take_fans(const IndexedVertices& vertices, std::span<const IndexedFan> fans,
                           uint64_t& taken) {
  make_fan_triangles(vertices, fans, triangles_, executor_);
  const FileVertices file{vertices.positions.data(), vertices.positions.size() / 3};
  add_indexed_triangles(mesh_, indexed_, file, triangles_, taken);
}

void MeshIntake::take_triangles(const IndexedVertices& vertices,
                                std::span<const IndexedTriangle> triangles, uint64_t& taken) {
  const FileVertices file{vertices.positions.data(), vertices.positions.size() / 3};
  add_indexed_triangles(mesh_, indexed_, file, triangles, taken);
}
