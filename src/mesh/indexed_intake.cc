#include "mesh/indexed_intake.h"

#include "mesh/color_intake.h"
#include "mesh/mesh.h"
#include "mesh/triangle_intake.h"

namespace {

/// The vertex table's index of file vertex `v`, found or added the first time.
uint32_t vertex_of(Mesh& mesh, IndexedIntake& intake, const FileVertices& vertices, uint32_t v) {
  uint32_t& index = intake.vertex_index[v];
  // The position's first corner gives the entry its value; a later file vertex at an equal
  // position (-0.0 for 0.0) finds that entry.
  if (index == kNotFound) {
    const float* p = vertices.positions + 3 * size_t{v};
    index = find_or_add_vertex(mesh.vertices, mesh.vertex_hash, p[0], p[1], p[2]);
  }
  return index;
}

/// The vertex table's index of file vertex `v`, whose position's first file vertex is
/// `first_equal`: added without the vertex index the first time.
uint32_t classified_vertex_of(Mesh& mesh, IndexedIntake& intake, const FileVertices& vertices,
                              uint32_t v, uint32_t first_equal) {
  uint32_t& index = intake.vertex_index[first_equal];
  // The corner that reaches the position first gives the entry its value (its own, which may
  // be -0.0 where the first file vertex has 0.0).
  if (index == kNotFound) {
    const float* p = vertices.positions + 3 * size_t{v};
    index = add_vertex_unhashed(mesh.vertices, p[0], p[1], p[2]);
  }
  return index;
}

/// Gives `t` the color `color`: the last one's index when it is equal.
void set_color(Mesh& mesh, IndexedIntake& intake, const float color[3], Triangle& t) {
  const Vector& last = intake.last_color;
  // Float equality, as the palette's lookup compares: an equal color has the last one's index.
  if (intake.last_color_index == kNotFound || color[0] != last.x || color[1] != last.y ||
      color[2] != last.z) {
    intake.last_color_index = find_or_add_color(mesh.palette, color[0], color[1], color[2]);
    intake.last_color = Vector{color[0], color[1], color[2]};
  }
  t.color = intake.last_color_index;
}

/// Takes in the proper triangle `corners` in `color`.
void add_proper(Mesh& mesh, IndexedIntake& intake, const FileVertices& vertices,
                const uint32_t corners[3], const float color[3]) {
  Triangle& t = append_triangle(mesh);
  t.vertex[0] = vertex_of(mesh, intake, vertices, corners[0]);
  t.vertex[1] = vertex_of(mesh, intake, vertices, corners[1]);
  t.vertex[2] = vertex_of(mesh, intake, vertices, corners[2]);
  set_color(mesh, intake, color, t);
}

bool is_degenerate_at(const FileVertices& vertices, const uint32_t corners[3]) {
  const float* a = vertices.positions + 3 * size_t{corners[0]};
  const float* b = vertices.positions + 3 * size_t{corners[1]};
  const float* c = vertices.positions + 3 * size_t{corners[2]};
  return is_degenerate(a[0], a[1], a[2], b[0], b[1], b[2], c[0], c[1], c[2]);
}

/// Fetches ahead where the corners of `t` are looked for: their entries in the intake's
/// indices and, for those not taken in yet, their slots in the vertex index.
void prefetch_corners(const Mesh& mesh, const IndexedIntake& intake, const FileVertices& vertices,
                      const IndexedTriangle& t, bool slots) {
  for (const uint32_t v : t.corner) {
    if (!slots) {
      __builtin_prefetch(&intake.vertex_index[v]);
    } else if (intake.vertex_index[v] == kNotFound) {
      const float* p = vertices.positions + 3 * size_t{v};
      prefetch_vector(mesh.vertex_hash, p[0], p[1], p[2]);
    }
  }
}

/// Gives the intake an index for every vertex the file has named so far.
void cover_vertices(IndexedIntake& intake, const FileVertices& vertices) {
  if (intake.vertex_index.size() < vertices.count) {
    intake.vertex_index.resize(vertices.count, kNotFound);
  }
}

/// Takes `triangles` in order with `take`, `taken` going up by one after each; the lookups of the
/// triangle some places on are started early: `far(t)` for the triangle kAhead on, `near(t)` for
/// the one half as far on, once what `far` fetched has come in.
template <class Far, class Near, class Take>
void take_fetching_ahead(std::span<const IndexedTriangle> triangles, uint64_t& taken, Far&& far,
                         Near&& near, Take&& take) {
  constexpr size_t kAhead = 16;
  const size_t count = triangles.size();
  for (size_t i = 0; i < count; ++i) {
    if (i + kAhead < count) far(triangles[i + kAhead]);
    if (i + kAhead / 2 < count) near(triangles[i + kAhead / 2]);
    take(triangles[i]);
    ++taken;
  }
}

}  // namespace

void add_indexed_triangle(Mesh& mesh, IndexedIntake& intake, const FileVertices& vertices,
                          const uint32_t corners[3], const float color[3]) {
  if (is_degenerate_at(vertices, corners)) return;
  cover_vertices(intake, vertices);
  add_proper(mesh, intake, vertices, corners, color);
}

void add_indexed_triangle_without_color(Mesh& mesh, IndexedIntake& intake,
                                        const FileVertices& vertices, const uint32_t corners[3],
                                        DeferredColors& deferred) {
  const uint64_t number = deferred.handed++;
  if (is_degenerate_at(vertices, corners)) {
    deferred.dropped.push_back(number);
    return;
  }
  cover_vertices(intake, vertices);
  Triangle& t = append_triangle(mesh);
  for (int k = 0; k < 3; ++k) t.vertex[k] = vertex_of(mesh, intake, vertices, corners[k]);
  t.color = kNotFound;
}

void add_indexed_triangles(Mesh& mesh, IndexedIntake& intake, const FileVertices& vertices,
                           std::span<const IndexedTriangle> triangles, uint64_t& taken) {
  cover_vertices(intake, vertices);
  // The intake's indices and the vertex index are larger than the caches: a triangle's entries
  // are fetched ahead, and the slots of its new corners once those entries have come in.
  take_fetching_ahead(
      triangles, taken,
      [&](const IndexedTriangle& t) { prefetch_corners(mesh, intake, vertices, t, false); },
      [&](const IndexedTriangle& t) { prefetch_corners(mesh, intake, vertices, t, true); },
      [&](const IndexedTriangle& t) {
        if (!t.degenerate) add_proper(mesh, intake, vertices, t.corner, t.color);
      });
}

void add_classified_triangles(Mesh& mesh, IndexedIntake& intake, const FileVertices& vertices,
                              const std::vector<uint32_t>& first,
                              std::span<const IndexedTriangle> triangles, uint64_t& taken) {
  cover_vertices(intake, vertices);
  // The corners' first equal vertices are fetched ahead, and their indices once those have come
  // in.
  take_fetching_ahead(
      triangles, taken,
      [&](const IndexedTriangle& t) {
        for (const uint32_t v : t.corner) __builtin_prefetch(&first[v]);
      },
      [&](const IndexedTriangle& t) {
        for (const uint32_t v : t.corner) __builtin_prefetch(&intake.vertex_index[first[v]]);
      },
      [&](const IndexedTriangle& t) {
        if (t.degenerate) return;
        Triangle& added = append_triangle(mesh);
        for (int k = 0; k < 3; ++k) {
          const uint32_t v = t.corner[k];
          added.vertex[k] = classified_vertex_of(mesh, intake, vertices, v, first[v]);
        }
        set_color(mesh, intake, t.color, added);
      });
}
