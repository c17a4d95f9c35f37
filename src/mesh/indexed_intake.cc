#include "mesh/indexed_intake.h"

#include "mesh/mesh.h"
#include "mesh/triangle_intake.h"

namespace {

/// The vertex table's index of file vertex `v` at `position`, found or added the first time.
uint32_t vertex_of(Mesh& mesh, IndexedIntake& intake, const float* position, uint32_t v) {
  uint32_t& index = intake.vertex_index[v];
  // The position's first corner gives the entry its value; a later file vertex at an equal
  // position (-0.0 for 0.0) finds that entry.
  if (index == kNotFound) {
    index =
        find_or_add_vertex(mesh.vertices, mesh.vertex_hash, position[0], position[1], position[2]);
  }
  return index;
}

}  // namespace

void add_indexed_triangle(Mesh& mesh, IndexedIntake& intake, const float* positions,
                          size_t vertex_count, const uint32_t corners[3], const float color[3]) {
  const float* a = positions + 3 * size_t{corners[0]};
  const float* b = positions + 3 * size_t{corners[1]};
  const float* c = positions + 3 * size_t{corners[2]};
  if (is_degenerate(a[0], a[1], a[2], b[0], b[1], b[2], c[0], c[1], c[2])) return;
  if (intake.vertex_index.size() < vertex_count)
    intake.vertex_index.resize(vertex_count, kNotFound);
  Triangle& t = append_triangle(mesh);
  t.vertex[0] = vertex_of(mesh, intake, a, corners[0]);
  t.vertex[1] = vertex_of(mesh, intake, b, corners[1]);
  t.vertex[2] = vertex_of(mesh, intake, c, corners[2]);
  const Vector& last = intake.last_color;
  // Float equality, as the palette's lookup compares: an equal color has the last one's index.
  if (intake.last_color_index == kNotFound || color[0] != last.x || color[1] != last.y ||
      color[2] != last.z) {
    intake.last_color_index = find_or_add_color(mesh.palette, color[0], color[1], color[2]);
    intake.last_color = Vector{color[0], color[1], color[2]};
  }
  t.color = intake.last_color_index;
}
