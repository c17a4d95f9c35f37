/*
 * Takes triangles into the mesh's tables by one of three routes: by corner positions, by file
 * vertex index, or through classes of equal positions. The last leaves the vertex index behind the
 * table, so the other routes call use_vertex_index before they add anything. Once colors are
 * deferred, the batch methods fall back to the base class, which leads each triangle to `take` or
 * `take_fan` to be added without its color, and `finish` settles the colors at the end.
 */
#include "formats/mesh_intake.h"

#include <algorithm>
#include <new>

#include "formats/fan_triangles.h"
#include "mesh/color_intake.h"
#include "mesh/color_intake_shared.h"
#include "mesh/indexed_intake.h"
#include "mesh/mesh.h"
#include "mesh/triangle_intake.h"
#include "mesh/vertex_classes_shared.h"
#include "parallel/executor.h"
#include "parallel/thread_plan.h"

// Catching up happens at most once: `classes_tried_` stays set after the one search, so a dropped
// `classified_` cannot come back, and without it nothing sets `hash_behind_` again.
void MeshIntake::use_vertex_index() {
  classified_ = false;
  if (!hash_behind_) return;
  catch_up_vertex_hash(mesh_.vertices, mesh_.vertex_hash);
  hash_behind_ = false;
}

bool MeshIntake::take_by_classes(const FileVertices& file) {
  if (!classes_tried_) {
    classes_tried_ = true;
    // Every vertex of the table must come through the classes.
    if (mesh_.vertices.count() == 0 &&
        find_equal_positions_first(executor_.threads(), file.count)) {
      // `classified_` is set only after the search returns, so a failed allocation leaves it false
      // and the caller goes on with the vertex index.
      try {
        find_first_equal(file, first_equal_, executor_);
        classified_ = true;
      } catch (const std::bad_alloc&) {
        // Taken in through the vertex index, the triangles reach the same tables.
        std::vector<uint32_t>().swap(first_equal_);
      }
    }
  }
  // A file vertex added since has no class.
  if (classified_ && file.count != first_equal_.size()) use_vertex_index();
  return classified_;
}

void MeshIntake::expect_triangles(uint64_t count) {
  // Cutting the hint to the room left keeps the sum below from overflowing or passing
  // kMaxTriangles, however large `count` is.
  const uint64_t most = uint64_t{kMaxTriangles} - mesh_.triangles.size();
  try {
    // Room made at once: the triangles are not copied as their array grows.
    mesh_.triangles.reserve(mesh_.triangles.size() + std::min(count, most));
  } catch (const std::bad_alloc&) {
    // Then the array grows as the triangles come, and fails where it would have.
  }
}

void MeshIntake::take(const float values[12]) {
  use_vertex_index();
  if (deferred_.deferring) {
    add_triangle_without_color(mesh_, values, deferred_);
  } else {
    add_triangle(mesh_, values);
  }
}

DeferredColors* MeshIntake::defer_colors() {
  use_vertex_index();
  begin_deferring_colors(mesh_, deferred_);
  return &deferred_;
}

void MeshIntake::finish(Executor& executor) { take_deferred_colors(mesh_, deferred_, executor); }

void MeshIntake::ahead(const float values[12]) { prefetch_triangle(mesh_, values); }

void MeshIntake::take_fan(const IndexedVertices& vertices, const IndexedFan& fan, uint64_t& taken) {
  use_vertex_index();
  const std::span<const uint32_t> corners = fan.corners;
  const FileVertices file{vertices.positions.data(), vertices.positions.size() / 3};
  // Fewer than three corners give no triangle; comparing k + 1 avoids size() - 1, which would wrap
  // for an empty span.
  for (size_t k = 1; k + 1 < corners.size(); ++k) {
    const uint32_t triangle[3] = {corners[0], corners[k], corners[k + 1]};
    if (deferred_.deferring) {
      // The fan's colors went to the deferred colors with the fan.
      add_indexed_triangle_without_color(mesh_, indexed_, file, triangle, deferred_);
      ++taken;
      continue;
    }
    float color[3];
    fan_color(vertices, triangle, fan.face_color, fan.fallback, color);
    add_indexed_triangle(mesh_, indexed_, file, triangle, color);
    ++taken;
  }
}

void MeshIntake::take_fans(const IndexedVertices& vertices, std::span<const IndexedFan> fans,
                           uint64_t& taken) {
  if (deferred_.deferring) {
    // The qualified name runs the base loop over take_fan; a plain call would come straight back
    // here.
    TriangleSink::take_fans(vertices, fans, taken);
    return;
  }
  use_vertex_index();
  make_fan_triangles(vertices, fans, triangles_);
  const FileVertices file{vertices.positions.data(), vertices.positions.size() / 3};
  add_indexed_triangles(mesh_, indexed_, file, triangles_, taken);
}

void MeshIntake::take_triangles(const IndexedVertices& vertices,
                                std::span<const IndexedTriangle> triangles, uint64_t& taken) {
  if (deferred_.deferring) {
    TriangleSink::take_triangles(vertices, triangles, taken);
    return;
  }
  const FileVertices file{vertices.positions.data(), vertices.positions.size() / 3};
  if (take_by_classes(file)) {
    // Set before the call, so that the flag already holds if adding throws with some new vertices
    // in the table.
    hash_behind_ = true;
    add_classified_triangles(mesh_, indexed_, file, first_equal_, triangles, taken);
    return;
  }
  use_vertex_index();
  add_indexed_triangles(mesh_, indexed_, file, triangles, taken);
}
