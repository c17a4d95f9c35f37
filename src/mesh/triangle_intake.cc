#include "mesh/triangle_intake.h"

#include <new>

#include "base/failure.h"
#include "mesh/mesh.h"
#include "mesh/vector_index.h"

void add_triangle(Mesh& mesh, const float v[12]) {
  if (is_degenerate(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8])) return;
  add_proper_triangle(mesh, v);
}

void add_proper_triangle(Mesh& mesh, const float v[12]) {
  if (mesh.triangles.size() >= kMaxTriangles) fail_run(message::kTooManyTriangles);
  try {
    mesh.triangles.emplace_back();
  } catch (const std::bad_alloc&) {
    fail_run(message::kNoMemoryForNewTriangles);
  }
  Triangle& t = mesh.triangles.back();
  for (int k = 0; k < 3; ++k) {
    t.vertex[k] =
        find_or_add_vertex(mesh.vertices, mesh.vertex_hash, v[3 * k], v[3 * k + 1], v[3 * k + 2]);
  }
  t.color = find_or_add_color(mesh.palette, v[9], v[10], v[11]);
}

void prefetch_triangle(const Mesh& mesh, const float v[12]) {
  for (int k = 0; k < 3; ++k) {
    prefetch_vector(mesh.vertex_hash, v[3 * k], v[3 * k + 1], v[3 * k + 2]);
  }
}
