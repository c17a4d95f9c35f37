#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "mesh/triangle_intake.h"
#include "mesh/vector.h"

struct DeferredColors;
struct Mesh;

/// What the intake of a file that names its vertices by index remembers from triangle to
/// triangle, so that each file vertex is looked up in the vertex index once and a color repeated
/// from one triangle to the next is not looked up again. Holds for one file taken into one mesh.
struct IndexedIntake {
  /// For each file vertex, the index of its position in the mesh's vertex table once one of its
  /// corners has been taken in; kNotFound before. An entry never changes, so the index stays
  /// right for good. Grown as the file names more vertices.
  std::vector<uint32_t> vertex_index;
  /// The color of the last triangle taken in and its index; kNotFound before the first.
  Vector last_color{};
  uint32_t last_color_index = kNotFound;
};

/// The vertices of a file that names them by index: `count` of them, three coordinates each at
/// `positions`.
struct FileVertices {
  const float* positions;
  size_t count;
};

/// Takes in the triangle whose corners are the file vertices `corners` in the color `color`:
/// the triangle, the tables and any failure are those of `add_triangle` given the corners'
/// positions. A degenerate triangle is dropped silently.
void add_indexed_triangle(Mesh& mesh, IndexedIntake& intake, const FileVertices& vertices,
                          const uint32_t corners[3], const float color[3]);

/// `add_indexed_triangle` for a mesh that defers its colors: the triangle is taken in as
/// add_triangle_without_color takes it (a degenerate one dropped and noted, any other appended
/// with its color left to take_deferred_colors), its corners found through `intake`.
void add_indexed_triangle_without_color(Mesh& mesh, IndexedIntake& intake,
                                        const FileVertices& vertices, const uint32_t corners[3],
                                        DeferredColors& deferred);

/// A triangle of a file that names its vertices by index, made ready to be taken in: its
/// corners' file vertices, its color (clamped) and whether it is degenerate.
struct IndexedTriangle {
  uint32_t corner[3];
  float color[3];
  bool degenerate;
};

/// `add_indexed_triangles` for a file whose vertices' equal positions are known (`first`, as
/// `find_first_equal` gives it) and whose every vertex in the table came from these triangles:
/// a corner takes the index of the first file vertex at its position, and a new position is
/// added without the vertex index, which is left behind (catch_up_vertex_hash). The triangles,
/// the table and any failure are those of `add_indexed_triangles`.
void add_classified_triangles(Mesh& mesh, IndexedIntake& intake, const FileVertices& vertices,
                              const std::vector<uint32_t>& first,
                              std::span<const IndexedTriangle> triangles, uint64_t& taken);

/// `add_indexed_triangle` for each of `triangles` in order (the degenerate ones dropped);
/// `taken` goes up by one after each, so that it counts them when one fails. Fetches ahead
/// what the triangles a few places on will look up.
void add_indexed_triangles(Mesh& mesh, IndexedIntake& intake, const FileVertices& vertices,
                           std::span<const IndexedTriangle> triangles, uint64_t& taken);
