/*
 * Gives every triangle corner a normal, using the vertex lists already built in `Adjacency`. Unit
 * normals and their lengths are formed per triangle first, then each vertex's run of corners goes
 * to `normals_for_vertex` together with them. Results land in `sums`, with `corner_sum` mapping a
 * corner to its entry there. A failed allocation in these steps ends the run through `fail_run`.
 */
#include "smooth/corner_normals.h"

#include <new>

#include "base/failure.h"
#include "mesh/mesh.h"
#include "mesh/settings.h"
#include "parallel/executor.h"
#include "smooth/adjacency.h"

Vector triangle_normal(const Mesh& mesh, uint32_t triangle) {
  const Triangle& t = mesh.triangles[triangle];
  const Vector& v0 = mesh.vertices.entries[t.vertex[0]];
  const Vector& v1 = mesh.vertices.entries[t.vertex[1]];
  const Vector& v2 = mesh.vertices.entries[t.vertex[2]];
  Vector a;
  Vector b;
  vec_sub(a, v1, v0);
  vec_sub(b, v2, v0);
  Vector n;
  // The operand order decides which way the normal faces: swapping b and a would negate it.
  vec_cross(n, b, a);
  return normalized(n);
}

void size_triangle_normals(const Mesh& mesh, TriangleNormals& triangles) {
  try {
    triangles.normals.resize(mesh.triangles.size());
    triangles.lengths.resize(mesh.triangles.size());
  } catch (const std::bad_alloc&) {
    fail_run(message::kNoMemoryForSmoothingTables);
  }
}

// Writes only entries `begin` to `end - 1` and allocates nothing, so `size_triangle_normals` must
// have run first.
void form_triangle_normals(const Mesh& mesh, uint32_t begin, uint32_t end,
                           TriangleNormals& triangles) {
  for (uint32_t t = begin; t < end; ++t) {
    triangles.normals[t] = triangle_normal(mesh, t);
    // Measured on the normalized vector, so it does not reflect the triangle's area.
    triangles.lengths[t] = vec_length(triangles.normals[t]);
  }
}

void form_corner_normals(const NormalInputs& in, const Adjacency& adjacency, VertexRange range,
                         CornerSumOutput out, Executor& executor) {
  try {
    VertexScratch scratch;
    for (uint32_t v = range.first; v < range.end; ++v) {
      // Neighbouring offsets bound the run: with `first` = {0, 2, 2}, vertex 0 has two corners and
      // vertex 1 none.
      const uint32_t first = adjacency.first[v];
      normals_for_vertex(
          in, VertexCorners{adjacency.corners.data() + first, adjacency.first[v + 1] - first}, out,
          scratch, executor);
    }
  } catch (const std::bad_alloc&) {
    fail_run(message::kNoMemoryForSmoothingTables);
  }
}

void form_all_corner_normals(const Mesh& mesh, const Settings& settings, Adjacency& adjacency) {
  const uint32_t triangle_count = static_cast<uint32_t>(mesh.triangles.size());
  // `first` must not be empty, or the subtraction wraps to 4294967295.
  const uint32_t vertex_count = static_cast<uint32_t>(adjacency.first.size()) - 1;
  TriangleNormals triangles;
  size_triangle_normals(mesh, triangles);
  form_triangle_normals(mesh, 0, triangle_count, triangles);
  const NormalInputs in =
      make_normal_inputs(triangles.normals, triangles.lengths, settings.smooth_angle);
  try {
    adjacency.sums.clear();
    // Sized before `data()` is taken below, as a later reallocation would leave that pointer
    // dangling.
    adjacency.corner_sum.assign(mesh.triangles.size() * 3, 0);
  } catch (const std::bad_alloc&) {
    fail_run(message::kNoMemoryForSmoothingTables);
  }
  // One thread: the search at a vertex of many triangles runs here too.
  Executor one_thread(1);
  form_corner_normals(in, adjacency, VertexRange{0, vertex_count},
                      CornerSumOutput{adjacency.sums, adjacency.corner_sum.data()}, one_thread);
}

uint32_t corner_sum_index(const Adjacency& adjacency, uint32_t t, int k) {
  // Corner 1 of triangle 2 reads entry 7; the result is an index into `sums`.
  return adjacency.corner_sum[3 * size_t{t} + static_cast<size_t>(k)];
}
