/*
 * Turns triangles given as 12 floats into records of vertex and color numbers, filling the mesh's
 * tables on the way. A triangle goes in directly, or in two steps: a read-only lookup through
 * views of the tables notes the numbers found and where the failed probes stopped, and the later
 * intake resolves only what was missing. Numbers are given out by the intake alone, corners before
 * color, so triangles must be taken in in input order for the numbering to come out the same. The
 * prefetch functions only warm the cache for these steps.
 */
#include "mesh/triangle_intake.h"

#include <new>

#include "base/failure.h"
#include "mesh/mesh.h"
#include "mesh/vector_index.h"

Triangle& append_triangle(Mesh& mesh) {
  // Checked before appending, so the highest triangle number is 4294967294 and the count still
  // fits 32 bits.
  if (mesh.triangles.size() >= kMaxTriangles) fail_run(message::kTooManyTriangles);
  try {
    mesh.triangles.emplace_back();
  } catch (const std::bad_alloc&) {
    fail_run(message::kNoMemoryForNewTriangles);
  }
  // The reference holds only until the next append, which may move the triangles.
  return mesh.triangles.back();
}

namespace {

/// Looks (x, y, z) up: sets `known` to its index, or to kNotFound and `slot` to where the
/// probe stopped.
void look_up(const VectorIndexView& view, float x, float y, float z, uint32_t& known,
             uint32_t& slot) {
  size_t stop = 0;
  const int64_t found = find_vector(view, x, y, z, stop);
  known = found >= 0 ? static_cast<uint32_t>(found) : kNotFound;
  // A slot is kept only for a failed probe that stopped below 4294967295; otherwise kNotFound
  // makes `can_go_on` refuse it.
  slot = found < 0 && stop < kNotFound ? static_cast<uint32_t>(stop) : kNotFound;
}

/// Whether a probe that stopped at `slot` of the index as `seen` shows it can go on from there
/// in `index`, which it can while the index keeps that size.
bool can_go_on(const VectorIndex& index, uint32_t slot, const VectorIndexView& seen) {
  // A slot number means something only for one index size: once the index has been rebuilt larger,
  // the probe for the same value may run elsewhere and has to start afresh.
  return slot != kNotFound && index.slots.size() == seen.slot_count;
}

}  // namespace

void add_triangle(Mesh& mesh, const float v[12]) {
  // Tested on the corners alone and before anything is added, so a dropped triangle leaves no
  // vertex, color or number behind.
  if (is_degenerate(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8])) return;
  add_proper_triangle(mesh, v);
}

void add_proper_triangle(Mesh& mesh, const float v[12]) {
  // `t` stays valid through the lookups below, as they grow the vertex and color tables but not
  // the list of triangles.
  Triangle& t = append_triangle(mesh);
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

MeshLookup lookup_of(const Mesh& mesh) {
  // The views record the slot counts of this moment, which `can_go_on` later compares with the
  // live indices; the intake therefore needs the same MeshLookup that the lookup used.
  return MeshLookup{view_of(mesh.vertex_hash, mesh.vertices.entries),
                    view_of(mesh.palette.lookup, mesh.palette.entries)};
}

void look_up_triangle(const MeshLookup& lookup, const float v[12], KnownIndices& known) {
  for (int k = 0; k < 3; ++k) {
    look_up(lookup.vertices, v[3 * k], v[3 * k + 1], v[3 * k + 2], known.vertex[k],
            known.vertex_slot[k]);
  }
  look_up(lookup.colors, v[9], v[10], v[11], known.color, known.color_slot);
}

void prefetch_lookup(const MeshLookup& lookup, const float v[12]) {
  for (int k = 0; k < 3; ++k)
    prefetch_vector(lookup.vertices, v[3 * k], v[3 * k + 1], v[3 * k + 2]);
  prefetch_vector(lookup.colors, v[9], v[10], v[11]);
}

void prefetch_lookup_entries(const MeshLookup& lookup, const float v[12]) {
  for (int k = 0; k < 3; ++k) {
    prefetch_vector_entry(lookup.vertices, v[3 * k], v[3 * k + 1], v[3 * k + 2]);
  }
  prefetch_vector_entry(lookup.colors, v[9], v[10], v[11]);
}

void make_room_for_triangles(Mesh& mesh, size_t triangles) {
  // Three per triangle is the worst case, with no corner shared. If the second call throws, the
  // room made by the first simply stays.
  make_room_for_vertices(mesh.vertices, mesh.vertex_hash, 3 * triangles);
  make_room_for_colors(mesh.palette, triangles);
}

const Triangle& add_looked_up_triangle(Mesh& mesh, const float v[12], const KnownIndices& known,
                                       const MeshLookup& seen) {
  Triangle& t = append_triangle(mesh);
  for (int k = 0; k < 3; ++k) {
    if (known.vertex[k] != kNotFound) {
      t.vertex[k] = known.vertex[k];
    } else if (can_go_on(mesh.vertex_hash, known.vertex_slot[k], seen.vertices)) {
      // Still a find, not a plain add: an earlier triangle may have added this position since the
      // lookup. If triangles 5 and 6 share a new corner and both were looked up beforehand, 5 adds
      // it, and 6, going on from the same slot, meets that entry. The size is checked anew for
      // each corner because adding the one before may have grown the index.
      t.vertex[k] = find_or_add_vertex_from(mesh.vertices, mesh.vertex_hash, v[3 * k], v[3 * k + 1],
                                            v[3 * k + 2], known.vertex_slot[k]);
    } else {
      t.vertex[k] =
          find_or_add_vertex(mesh.vertices, mesh.vertex_hash, v[3 * k], v[3 * k + 1], v[3 * k + 2]);
    }
  }
  if (known.color != kNotFound) {
    t.color = known.color;
  } else if (can_go_on(mesh.palette.lookup, known.color_slot, seen.colors)) {
    t.color = find_or_add_color_from(mesh.palette, v[9], v[10], v[11], known.color_slot);
  } else {
    t.color = find_or_add_color(mesh.palette, v[9], v[10], v[11]);
  }
  return t;
}

void prefetch_unknown(const Mesh& mesh, const float v[12], const KnownIndices& known,
                      const MeshLookup& seen, unsigned skip) {
  for (int k = 0; k < 3; ++k) {
    // A `skip` of 5 (binary 101) leaves out corners 0 and 2.
    if (known.vertex[k] != kNotFound || (skip & (1u << k)) != 0) continue;
    if (can_go_on(mesh.vertex_hash, known.vertex_slot[k], seen.vertices)) {
      prefetch_slot(mesh.vertex_hash, known.vertex_slot[k]);
    } else {
      prefetch_vector(mesh.vertex_hash, v[3 * k], v[3 * k + 1], v[3 * k + 2]);
    }
  }
  // Unlike a corner, a color whose slot can no longer be used is not fetched by its value; its
  // intake then just probes without a head start.
  if (known.color == kNotFound && can_go_on(mesh.palette.lookup, known.color_slot, seen.colors)) {
    prefetch_slot(mesh.palette.lookup, known.color_slot);
  }
}
