/*
 * Takes in triangle geometry at once and colors later, pairing the two by hand-over number, with
 * the numbers of dropped triangles telling which colors to skip.
 */
#include "mesh/color_intake.h"

#include <new>

#include "base/failure.h"
#include "mesh/mesh.h"
#include "mesh/triangle_intake.h"
#include "mesh/vector.h"

void begin_deferring_colors(const Mesh& mesh, DeferredColors& deferred) {
  // Starting over here would lose the count and colors of triangles still waiting for theirs.
  if (deferred.deferring) return;
  deferred = DeferredColors{};
  deferred.deferring = true;
  deferred.first_triangle = mesh.triangles.size();
}

void add_triangle_without_color(Mesh& mesh, const float v[12], DeferredColors& deferred) {
  const uint64_t number = deferred.handed++;
  if (is_degenerate(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8])) {
    deferred.dropped.push_back(number);
    return;
  }
  // As add_proper_triangle appends a triangle, with the same failures.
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
  t.color = kNotFound;
}

void take_deferred_colors(Mesh& mesh, DeferredColors& deferred) {
  if (!deferred.deferring) return;
  const float* color = deferred.colors.data();
  // Relies on the kept triangles lying contiguously from here, so nothing else may append or
  // remove triangles while colors are deferred.
  size_t triangle = deferred.first_triangle;
  size_t dropped = 0;
  for (uint64_t k = 0; k < deferred.handed; ++k, color += 3) {
    // Both sequences ascend, so one cursor is enough: with 4 handed over and number 1 dropped,
    // colors 0, 2 and 3 go to the first three triangles.
    if (dropped < deferred.dropped.size() && deferred.dropped[dropped] == k) {
      ++dropped;
      continue;
    }
    mesh.triangles[triangle++].color =
        find_or_add_color(mesh.palette, color[0], color[1], color[2]);
  }
  deferred = DeferredColors{};
}
