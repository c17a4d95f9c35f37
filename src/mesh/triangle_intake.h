#pragma once

#include <cstddef>
#include <cstdint>

#include "mesh/vector_index.h"

struct Mesh;
struct Triangle;

/// Takes in one triangle: x1 y1 z1 x2 y2 z2 x3 y3 z3 red green blue. A degenerate triangle is
/// dropped silently; any other gets its vertex and color indices and is appended to the mesh's
/// triangles.
void add_triangle(Mesh& mesh, const float values[12]);

/// `add_triangle` for a triangle already known not to be degenerate (the reader tests that while
/// parsing, on its worker threads).
void add_proper_triangle(Mesh& mesh, const float values[12]);

/// Appends an empty triangle to the mesh's triangles, or ends the run when there is no room or no
/// number for it.
Triangle& append_triangle(Mesh& mesh);

/// Fetches ahead what taking in the triangle `values` will look up first (its corners' slots in
/// the vertex index), so that a reader can ask for it a few triangles early. Changes nothing.
void prefetch_triangle(const Mesh& mesh, const float values[12]);

/// Marks a number that a lookup ahead of the intake did not find. Never an index: the tables
/// hold at most 4294967295 entries, numbered below it.
inline constexpr uint32_t kNotFound = 4294967295u;

/// The indices that a triangle's three corners and its color have in the tables, as far as the
/// tables held them when they were looked up; kNotFound for the others, whose probes then
/// stopped at `vertex_slot` and `color_slot` (kNotFound: a slot beyond 32 bits): taking them in
/// goes on from there while the index keeps the size that the lookup saw.
struct KnownIndices {
  uint32_t vertex[3];
  uint32_t color;
  uint32_t vertex_slot[3];
  uint32_t color_slot;
};

/// The mesh's vertex index and palette lookup as lookups beside the intake see them (taken
/// before they start, valid until the tables grow past the room made for them).
struct MeshLookup {
  VectorIndexView vertices;
  VectorIndexView colors;
};

MeshLookup lookup_of(const Mesh& mesh);

/// Looks the corners and the color of the triangle `values` up in the tables of `lookup`
/// without changing them. Any number of threads may look up at once, and one thread may take
/// triangles in meanwhile when `make_room_for_triangles` has made room for all of them: a
/// lookup then finds what was added before it or not yet. An index found stays right for good,
/// since entries never change, so only the ones not found are left to `add_looked_up_triangle`.
void look_up_triangle(const MeshLookup& lookup, const float values[12], KnownIndices& known);

/// Fetches ahead the slots where `look_up_triangle` begins its probes for `values`.
void prefetch_lookup(const MeshLookup& lookup, const float values[12]);

/// Fetches ahead the entries that those slots name: a few triangles after `prefetch_lookup`
/// for the same triangle, once the slots have come in.
void prefetch_lookup_entries(const MeshLookup& lookup, const float values[12]);

/// Makes room in the vertex table, the palette and their indices for `triangles` more triangles
/// (three new vertices and a new color each), so that none of them moves or is rebuilt while
/// those are taken in. Changes no index. May throw std::bad_alloc; nothing is lost when it does.
void make_room_for_triangles(Mesh& mesh, size_t triangles);

/// `add_proper_triangle` given what `look_up_triangle` found through `seen` earlier for the
/// same triangle (or any index that the corner's position is known to have): the corners and
/// color not found are found or added now, in the same order, so that the tables, the triangle
/// and any failure are those of `add_proper_triangle`. Returns the new triangle.
const Triangle& add_looked_up_triangle(Mesh& mesh, const float values[12],
                                       const KnownIndices& known, const MeshLookup& seen);

/// Fetches ahead where taking in the triangle `values` will look for the corners and the color
/// that `known` (found through `seen`) lacks, leaving out the corners k whose bit 1 << k is set
/// in `skip`. Changes nothing.
void prefetch_unknown(const Mesh& mesh, const float values[12], const KnownIndices& known,
                      const MeshLookup& seen, unsigned skip = 0);
